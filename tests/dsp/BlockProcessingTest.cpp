/*
 * These tests drive the effect's processor through ProcessorHarness at chosen rates, block sizes
 * and channel counts, then check output samples and the processor's atomic meters. Most tests set
 * parameters, prepare, run a settling block, change something, then run the block under test.
 * Changing sampleRate or preparedBlockSize and calling prepare again re-prepares the same
 * processor, and the tests show what carries over. The helpers render steady or sine input, find
 * the largest step between neighbouring samples and take a peak that turns infinite on any
 * non-finite sample. Rows where a hang is possible run in a child process with a time bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/dsp/ProcessorHarness.h"
#include "tests/support/BoundedChild.h"

namespace
{
// Largest step between neighbouring samples in [from, to).
float largestStep (const std::vector<float>& x, int from, int to)
{
    // The start is clamped to 1 so that i − 1 never falls below 0, and an empty range gives 0. For
    // example, {0, 0.1, 0.4} over [0, 3) gives the steps 0.1 and 0.3, so the result is 0.3.
    float step = 0.0f;
    for (int i = juce::jmax (1, from); i < to; ++i)
        step = juce::jmax (step, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return step;
}

// Enables every stage with settings that draw no random numbers, so two
// processors given the same input produce the same output.
void enableEveryStage (ProcessorHarness& h)
{
    h.set ("drive", 6.0f);
    h.set ("autogain", 1.0f);
    h.set ("threshold", -6.0f);
    h.set ("mix", 0.8f);
    h.set ("gain", 0.9f);
    h.set ("filter_a_cutoff", 3000.0f);
    h.set ("filter_b_type", 1.0f);
    h.set ("mod_lfo1_target1", 0.3f);
    h.set ("mod_lfo2_target5", -0.4f);
    h.set ("lfo2_wave", 2.0f);
    h.set ("noise_active", 1.0f);
    h.set ("noise_type", 2.0f);
    h.set ("noise_routing", 1.0f);
    h.set ("noise_fm_mod", 0.5f);
    h.set ("sc_active", 1.0f);
    h.set ("sc_target", 1.0f);
    h.set ("sc_amount", 60.0f);
    h.set ("sc_threshold", -40.0f);
    h.set ("tg_active", 1.0f);
    h.set ("tg_pattern", 2.0f);
    h.set ("qe_active", 1.0f);
    h.set ("qe_depth", 6.0f);
    h.set ("qe_downsample", 3.0f);
    h.set ("delay_active", 1.0f);
    h.set ("delay_time", 7.0f);
    h.set ("delay_pingpong", 1.0f);
    h.set ("limiter_active", 1.0f);
    h.set ("limiter_drive", 6.0f);
}

// Both outputs for a steady input, in blocks of the prepared size.
std::vector<float> steadyRender (ProcessorHarness& h, int numFrames = 48000)
{
    // The loop advances by whole prepared blocks, so the frame count rounds up: 48000 frames at
    // 512 give 94 blocks, or 48128 frames. Each block appends channel 0 and then channel 1, so the
    // channels are not interleaved sample by sample.
    std::vector<float> out;
    for (int done = 0; done < numFrames; done += h.preparedBlockSize)
    {
        auto buffer = h.constantBlock (h.preparedBlockSize, 0.5f);
        h.run (buffer);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto samples = ProcessorHarness::channel (buffer, ch);
            out.insert (out.end(), samples.begin(), samples.end());
        }
    }
    return out;
}

float peak (const std::vector<float>& x)
{
    // Once a sample is non-finite the result is infinity, and jmax keeps it there. A finite result
    // therefore means every sample was finite.
    float largest = 0.0f;
    for (const auto sample : x)
        largest = std::isfinite (sample) ? juce::jmax (largest, std::abs (sample)) : std::numeric_limits<float>::infinity();
    return largest;
}

juce::AudioBuffer<float> sineBlock (const ProcessorHarness& h, int numSamples, double hz, float amplitude)
{
    // Only the main input channels get the sine; any sidechain channels stay at zero. Channel ch
    // is shifted by 17·ch samples so that left and right differ. The phase restarts at 0 on each
    // call.
    auto buffer = h.constantBlock (numSamples, 0.0f);
    for (int ch = 0; ch < h.processor.getMainBusNumInputChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (i + 17 * ch) / h.sampleRate));
    return buffer;
}
} // namespace

TEST (BlockProcessing, FirstBlockFadesInOverFiftyMilliseconds)
{
    struct Case
    {
        double rate;
        int rampSteps;
    };

    // The ramp lasts 50 ms: 44100 × 0.05 = 2205 steps and 48000 × 0.05 = 2400.
    for (const auto& c : { Case { 44100.0, 2205 }, Case { 48000.0, 2400 } })
    {
        SCOPED_TRACE (c.rate);
        ProcessorHarness h (c.rate, 4096);
        h.prepare();

        const auto out = h.runConstant (4096, 0.25f);
        const auto last = (size_t) c.rampSteps - 1;

        // The first sample already carries one ramp step: 0.25 / 2400 ≈ 1.04e-4 at 48000 Hz.
        EXPECT_NEAR (out[0], 0.25f / (float) c.rampSteps, 1.0e-6f);
        // The final ramp step must still move, and from there to the block's end the level must
        // stay put.
        EXPECT_GT (std::abs (out[last - 1] - out[last]), 1.0e-5f);
        EXPECT_NEAR (out[last], out[4095], 1.0e-7f);
    }
}

TEST (BlockProcessing, LaterPreparationDoesNotFadeInAgain)
{
    ProcessorHarness h (48000.0, 4800);
    h.set ("mix", 0.0f); // output = dry input times the output gain
    h.prepare();
    // The first preparation fades in.
    EXPECT_NEAR (h.runConstant (4800, 0.25f)[0], 0.25f / 2400.0f, 1.0e-7f);

    // Re-preparing at another rate and block size must not fade in again, so the first sample is
    // the full 0.25.
    h.sampleRate = 44100.0;
    h.preparedBlockSize = 256;
    h.prepare();
    EXPECT_EQ (h.runConstant (256, 0.25f)[0], 0.25f);
}

TEST (BlockProcessing, DriveAndThresholdRampsRunPerChannel)
{
    // The drive and threshold ramps advance once per channel, so with two
    // outputs they end after 25 ms, with one after 50 ms.
    struct Case
    {
        const char* param;
        float value;
        float input;
        int numChannels;
        int rampEnd;
    };

    const Case cases[] = {
        { "drive", 5.0f, 0.05f, 2, 1200 },
        { "drive", 5.0f, 0.05f, 1, 2400 },
        { "threshold", -12.0f, 0.5f, 2, 1200 },
        { "threshold", -12.0f, 0.5f, 1, 2400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.param) + " on " + juce::String (c.numChannels) + " channel(s)");
        ProcessorHarness h (48000.0, 4800, c.numChannels);
        h.prepare();
        h.runConstant (4800, c.input); // gain and mix settle

        // Set only after the settling block, so the ramp is the only thing moving in the block
        // below. At 48000 Hz, 1200 samples is 25 ms and 2400 is 50 ms.
        h.set (c.param, c.value);
        auto buffer = h.constantBlock (4800, c.input);
        h.run (buffer);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            const auto out = ProcessorHarness::channel (buffer, ch);
            // Still moving just before the end; after it only the filters' own
            // settling and rounding jitter remain.
            EXPECT_GT (largestStep (out, c.rampEnd - 12, c.rampEnd - 10), 1.0e-5f);
            // The quiet window starts 100 samples past the ramp's end, leaving the filters time to
            // settle.
            EXPECT_LT (largestStep (out, c.rampEnd + 100, c.rampEnd + 1000), 1.0e-6f);
        }
    }
}

TEST (BlockProcessing, NonFiniteInputIsSilencedAndTheChainRunsOn)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        ProcessorHarness h (48000.0, 4800);
        h.set ("drive", 4.0f);
        h.prepare();
        // This settling block makes sample 99 of the next block the steady output the chain must
        // return to.
        h.runConstant (4800, 0.5f);

        auto buffer = h.constantBlock (4800, 0.5f);
        // Each of NaN, +inf and −inf replaces one sample of channel 0 only. The check below covers
        // both channels.
        buffer.setSample (0, 100, bad);
        h.run (buffer);

        EXPECT_EQ (buffer.getSample (0, 100), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 4800; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << ch << " " << i;

            // The cleared filters settle again to the output of before.
            EXPECT_NEAR (buffer.getSample (ch, 4799), buffer.getSample (ch, 99), 1.0e-6f);
        }
    }
}

TEST (BlockProcessing, NonFiniteSampleRestartsTheGateClock)
{
    ProcessorHarness h (48000.0, 4800);
    // With mix at 0 the output is the dry input times the gate's gain, so a constant 1.0 input
    // reads out the gain itself.
    h.set ("mix", 0.0f);
    h.set ("tg_active", 1.0f);
    h.set ("tg_pattern", 1.0f); // step 0 open
    h.prepare();
    h.runConstant (4800, 1.0f);

    auto buffer = h.constantBlock (4800, 1.0f);
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    h.run (buffer);

    EXPECT_EQ (buffer.getSample (0, 100), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 100), 0.0f); // this frame's gain was taken before the reset
    // Both channels rise in step after the bad frame: 101/240 ≈ 0.421 at sample 101 and 220/240 ≈
    // 0.917 at sample 220.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 101), 101.0f / 240.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 101), 101.0f / 240.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 220), 220.0f / 240.0f);
}

TEST (BlockProcessing, ZeroSampleBlockChangesNoMeter)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("sc_active", 1.0f);
    h.set ("sc_threshold", -60.0f);
    h.set ("sc_amount", 100.0f);
    h.set ("tg_active", 1.0f);
    h.set ("tg_pattern", 1.0f); // step 0 open
    h.set ("limiter_active", 1.0f);
    h.set ("limiter_drive", 24.0f);
    h.prepare();
    h.runConstant (512, 0.9f);

    const auto meter = h.processor.scMeterValue.load();
    const auto peak = h.processor.scPeakValue.load();
    const auto gain = h.processor.limiterGainReduction.load();
    const auto step = h.processor.currentGateStep.load();
    // Without these asserts the comparisons below could pass simply because nothing had moved.
    ASSERT_NE (meter, 0.0f);
    ASSERT_LT (gain, 1.0f);

    // Both stages are turned off before the empty block, so any meter update it made would come
    // out different.
    h.set ("sc_active", 0.0f);
    h.set ("limiter_active", 0.0f);
    juce::AudioBuffer<float> empty (2, 0);
    h.run (empty);

    EXPECT_EQ (h.processor.scMeterValue.load(), meter);
    EXPECT_EQ (h.processor.scPeakValue.load(), peak);
    EXPECT_EQ (h.processor.limiterGainReduction.load(), gain);
    EXPECT_EQ (h.processor.currentGateStep.load(), step);
    // Still exactly the 512 samples of the first block, so the empty block pushed none.
    EXPECT_EQ (h.processor.waveformFifo.getNumReady(), 512);
}

TEST (BlockProcessing, BlockLongerThanPreparedIsProcessedAsOne)
{
    // Sliced processing must not be audible: the output equals that of a
    // processor prepared for the whole block.
    for (const int numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        // The lengths 1000 and 4096 exceed small's 256-sample preparation, and 37 is below both.
        // The blocks run one after another, so state carries from one length to the next, and the
        // samples must match bit for bit.
        ProcessorHarness small (48000.0, 256, numChannels);
        ProcessorHarness large (48000.0, 4096, numChannels);

        for (auto* h : { &small, &large })
        {
            enableEveryStage (*h);
            h->prepare();
        }

        for (const int length : { 1000, 4096, 37 })
        {
            auto a = sineBlock (small, length, 220.0, 0.7f);
            auto b = sineBlock (large, length, 220.0, 0.7f);
            small.run (a);
            large.run (b);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "length " << length << " ch " << ch << " i " << i;
        }

        // After all three lengths, the meters and the gate step must match exactly as well.
        EXPECT_EQ (small.processor.scMeterValue.load(), large.processor.scMeterValue.load());
        EXPECT_EQ (small.processor.scPeakValue.load(), large.processor.scPeakValue.load());
        EXPECT_EQ (small.processor.limiterGainReduction.load(), large.processor.limiterGainReduction.load());
        EXPECT_EQ (small.processor.currentGateStep.load(), large.processor.currentGateStep.load());
    }
}

TEST (BlockProcessing, WaveformFeedCarriesTheFinalLeftOutput)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("delay_active", 1.0f);
    h.set ("delay_time", 2.0f);
    h.set ("delay_mix", 0.5f);
    h.set ("limiter_active", 1.0f);
    h.set ("limiter_drive", 12.0f);
    h.prepare();

    auto buffer = sineBlock (h, 512, 1000.0, 0.8f);
    h.run (buffer);

    auto& fifo = h.processor.waveformFifo;
    // The ring holds what was left on channel 0 after delay and limiter, sample for sample.
    ASSERT_EQ (fifo.getNumReady(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (h.processor.waveformBuffer[i], buffer.getSample (0, i)) << i;

    // The ring holds at most 8191 samples; later ones are dropped.
    for (int block = 0; block < 20; ++block)
        h.runConstant (512, 0.1f);
    // 512 + 20 × 512 = 10752 samples were offered, more than the ring holds. It stays full, and
    // sample 100 of the first block is still in place, so the new samples did not overwrite the
    // old ones.
    EXPECT_EQ (fifo.getNumReady(), TolvarAudioProcessor::waveformFifoSize - 1);
    EXPECT_EQ (h.processor.waveformBuffer[100], buffer.getSample (0, 100));
}

TEST (BlockProcessing, LimiterMeterNeedsTwoOutputs)
{
    // One output runs only channel 0: the delay and the limiter are skipped.
    struct Case
    {
        int numChannels;
        bool limited;
    };

    for (const auto& c : { Case { 2, true }, Case { 1, false } })
    {
        SCOPED_TRACE (c.numChannels);
        ProcessorHarness h (48000.0, 4800, c.numChannels);
        h.set ("limiter_active", 1.0f);
        h.set ("limiter_drive", 24.0f);
        h.set ("limiter_ceiling", -6.0f);
        h.prepare();
        h.runConstant (4800, 0.9f);

        // With two outputs, the gain reduction goes below 0.5. With one, it stays at exactly 1.0.
        if (c.limited)
            EXPECT_LT (h.processor.limiterGainReduction.load(), 0.5f);
        else
            EXPECT_EQ (h.processor.limiterGainReduction.load(), 1.0f);
    }
}

TEST (BlockProcessing, DelayAndLimiterLeaveAMonoOutputAlone)
{
    ProcessorHarness plain (48000.0, 4800, 1);
    ProcessorHarness effects (48000.0, 4800, 1);
    effects.set ("delay_active", 1.0f);
    effects.set ("delay_mix", 1.0f);
    effects.set ("limiter_active", 1.0f);
    effects.set ("limiter_drive", 24.0f);

    for (auto* h : { &plain, &effects })
        h->prepare();

    auto a = sineBlock (plain, 4800, 300.0, 0.5f);
    auto b = sineBlock (effects, 4800, 300.0, 0.5f);
    plain.run (a);
    effects.run (b);

    // Full delay mix and a 24 dB limiter drive still give the same output, bit for bit, as the
    // plain processor.
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (BlockProcessing, UnpreparedProcessorOutputsSilence)
{
    // Used without the harness and never prepared: processBlock must zero the 0.5 input and push
    // nothing to the ring.
    TolvarAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 256);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 256);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 0);
}

TEST (BlockProcessing, UnusableRateIsSilentUntilASoundOne)
{
    // Rates a host may send, outside those the chain runs at. Each row runs in
    // a child process, so that a hang fails the row.
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    // The rates are zero, negative, NaN, both infinities, far too high, just below 8000, just
    // above 384000, and the smallest denormal.
    const double rates[] = { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), infinity, -infinity,
                             1.0e12, 7999.9, 384000.1, std::numeric_limits<double>::denorm_min() };

    const auto afresh = []
    {
        ProcessorHarness h (48000.0, 512);
        enableEveryStage (h);
        h.prepare();
        return steadyRender (h);
    }();
    // The reference must sound and be finite; otherwise a match with it would prove nothing.
    ASSERT_GT (peak (afresh), 0.05f);
    ASSERT_TRUE (std::isfinite (peak (afresh)));

    for (const auto rate : rates)
    {
        SCOPED_TRACE (rate);
        // A hang leaves finished false, and the row fails instead of the whole run.
        const auto outcome = BoundedChild::run ([rate, &afresh]
        {
            ProcessorHarness h (rate, 512);
            enableEveryStage (h);
            h.prepare();
            // peak is infinite for any non-finite sample, so NaN output counts as sound here too.
            if (const auto level = peak (steadyRender (h)); level != 0.0f)
                return "sound at the unusable rate, peak " + std::to_string (level);

            // The next sound rate plays as a processor prepared at it alone.
            h.sampleRate = 48000.0;
            h.prepare();
            // The vector comparison is exact, so nothing left from the bad rate may change any
            // sample.
            return std::string (steadyRender (h) == afresh ? "silent, then sound" : "silent, then other sound");
        });

        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.answer, "silent, then sound");
    }
}

TEST (BlockProcessing, RatesAtTheEdgesOfTheRangeSound)
{
    for (const double rate : { 8000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        ProcessorHarness h (rate, 512);
        enableEveryStage (h);
        h.prepare();

        // A second: the gate's first step is closed and lasts 125 ms.
        const auto level = peak (steadyRender (h, (int) rate));
        EXPECT_TRUE (std::isfinite (level));
        EXPECT_GT (level, 0.05f);
    }
}
