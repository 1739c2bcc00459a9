/*
 * Checks the sidechain detector on its own and inside the whole processor. The direct tests build
 * a detector with preparedDetector, set its public fields, feed samples through processSample, and
 * read the returned modulation and the envelope field. The processor tests set the sc_ parameters
 * through ProcessorHarness, run one or more blocks, and read the scPeakValue and scMeterValue
 * atomics the processor publishes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/SidechainDetector.h"
#include "tests/dsp/ProcessorHarness.h"

namespace
{
// Sample i of a unit sine; at 1000 Hz and 48 kHz one cycle lasts 48 samples.
float sine (int i, double hz, double rate) { return (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); }

SidechainDetector preparedDetector (double rate, float thresholdDb, float amount)
{
    SidechainDetector detector;
    detector.prepare (rate, 512);
    detector.active = true;
    detector.thresholdLin = juce::Decibels::decibelsToGain (thresholdDb);
    detector.amount = amount;
    // 48 samples per millisecond times the time in ms, so the attack time constant is 48 samples
    // and the release one 24000.
    detector.attackCoeff = std::exp (-1.0f / (48.0f * 1.0f));     // 1 ms at 48 kHz
    detector.releaseCoeff = std::exp (-1.0f / (48.0f * 500.0f)); // 500 ms
    return detector;
}

// Runs a 1 kHz sine of `amplitude` for half a second; returns the last value.
float runSine (SidechainDetector& detector, float amplitude)
{
    float mod = 0.0f;
    // 24000 samples is half a second at 48 kHz, one release time constant.
    for (int i = 0; i < 24000; ++i)
        mod = detector.processSample (amplitude * sine (i, 1000.0, 48000.0));
    return mod;
}
} // namespace

TEST (SidechainDetector, ScalesTheExcessOverTheThreshold)
{
    struct Case
    {
        const char* what;
        float thresholdDb;
        float amount;
        float amplitude;
        float expected;
        float tolerance;
    };

    const auto th = juce::Decibels::decibelsToGain (-12.0f);
    // The modulation for a level held at 1 with a -12 dB threshold: th is about 0.251, so this is
    // about 0.749 / 0.7491, just under 1.
    const auto full = (1.0f - th) / (1.0f - th + 0.0001f);

    // Amplitude 2 exceeds full scale, so those cases hit the clamped level; 0.5 gives (0.5 - th) /
    // (1 - th + 0.0001), about 0.333.
    const Case cases[] = {
        { "0 dB threshold is never exceeded", 0.0f, 1.0f, 2.0f, 0.0f, 0.0f },
        { "level clamped to 1 stays below 1", -12.0f, 1.0f, 2.0f, full, 0.0f },
        { "negative amount", -12.0f, -1.0f, 2.0f, -full, 0.0f },
        { "half amount", -12.0f, 0.5f, 2.0f, 0.5f * full, 0.0f },
        { "steady level above the threshold", -12.0f, 1.0f, 0.5f, (0.5f - th) / (1.0f - th + 0.0001f), 0.01f },
        { "below the threshold", -12.0f, 1.0f, 0.2f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto detector = preparedDetector (48000.0, c.thresholdDb, c.amount);
        const auto mod = runSine (detector, c.amplitude);

        // A zero tolerance means the value must match exactly; only the steady-level case allows
        // 0.01.
        if (juce::exactlyEqual (c.tolerance, 0.0f))
            EXPECT_EQ (mod, c.expected);
        else
            EXPECT_NEAR (mod, c.expected, c.tolerance);

        // Every case must stay strictly inside -1 to 1.
        EXPECT_LT (std::abs (mod), 1.0f);
    }
}

TEST (SidechainDetector, SilenceReleasesTheEnvelope)
{
    auto detector = preparedDetector (48000.0, -12.0f, 1.0f);
    runSine (detector, 2.0f);
    detector.reset(); // clear the filters, keep nothing ringing
    // A known start: with silent input each sample only multiplies the envelope by releaseCoeff,
    // so after 1000 samples it is about 0.5 * exp(-1000 / 24000), roughly 0.48.
    detector.envelope = 0.5f;

    float expected = 0.5f;
    for (int i = 0; i < 1000; ++i)
    {
        detector.processSample (0.0f);
        expected = detector.releaseCoeff * expected;
    }
    EXPECT_NEAR (detector.envelope, expected, 1.0e-6f);

    // Once the envelope is down at the threshold the modulation is 0, whatever the amount.
    detector.amount = -1.0f;
    float mod = -1.0f;
    // Stops at the first zero modulation, or after four seconds of samples.
    for (int i = 0; i < 48000 * 4 && ! juce::exactlyEqual (mod, 0.0f); ++i)
        mod = detector.processSample (0.0f);
    EXPECT_EQ (mod, 0.0f);
    EXPECT_LE (detector.envelope, detector.thresholdLin);
}

TEST (SidechainDetector, NonFiniteInputRestartsTheDetector)
{
    // Nothing after the detector sees such a sample (the modulation of that
    // frame is 0), so the detector itself must not keep it in its state.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        auto detector = preparedDetector (48000.0, -12.0f, 1.0f);
        // The detector is first pushed above the threshold so the bad sample has state to clear.
        ASSERT_GT (runSine (detector, 2.0f), 0.0f);

        EXPECT_EQ (detector.processSample (bad), 0.0f);
        EXPECT_EQ (detector.envelope, 0.0f);

        auto fresh = preparedDetector (48000.0, -12.0f, 1.0f);
        // After the bad sample the detector must give, bit for bit, what a fresh one gives.
        EXPECT_EQ (runSine (detector, 2.0f), runSine (fresh, 2.0f));
    }
}

TEST (SidechainDetector, StaysStableWhereTwentyKilohertzIsAboveNyquist)
{
    for (const double rate : { 32000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        // At -60 dB nearly any input is above the threshold; 20 kHz is above Nyquist at both rates
        // (16 kHz and 11025 Hz).
        auto detector = preparedDetector (rate, -60.0f, 1.0f);
        detector.lpFreq = 20000.0f;
        detector.updateFilters();

        for (int i = 0; i < 48000; ++i)
        {
            const auto mod = detector.processSample (0.9f * sine (i, 1000.0, rate));
            ASSERT_TRUE (std::isfinite (mod)) << i;
            ASSERT_LE (mod, 1.0f) << i;
        }
        EXPECT_LT (detector.envelope, 1.0f);
    }
}

TEST (SidechainDetector, SourceSelectsTheDetectorInput)
{
    // scPeakValue is the largest absolute detector input of the block, before
    // any filter: with DC inputs it shows which signal was detected.
    using Bus = ProcessorHarness::Sidechain;

    struct Case
    {
        const char* what;
        int mainChannels;
        Bus bus;
        int source;
        float sidechainLeft, sidechainRight;
        float expectedPeak;
    };

    // Main input is 0.3 on the left and 0.1 on the right, so a stereo main input detected
    // internally averages to 0.2; a stereo sidechain of 0.8 and 0.2 averages to 0.5.
    const Case cases[] = {
        { "External, stereo bus: averaged", 2, Bus::stereo, 1, 0.8f, 0.2f, 0.5f },
        { "External, mono bus: unchanged", 2, Bus::mono, 1, 0.8f, 0.0f, 0.8f },
        { "External, bus off: the main input", 2, Bus::off, 1, 0.0f, 0.0f, 0.2f },
        { "Internal ignores the bus", 2, Bus::stereo, 0, 0.8f, 0.8f, 0.2f },
        { "Internal on a mono input: channel 0", 1, Bus::off, 0, 0.0f, 0.0f, 0.3f },
        { "External above full scale is not clamped", 1, Bus::stereo, 1, 1.5f, 1.5f, 1.5f },
        { "Test Signal: the noise generator", 2, Bus::off, 2, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h (48000.0, 512, c.mainChannels, c.bus);
        h.set ("sc_active", 1.0f);
        h.set ("sc_source", (float) c.source);
        h.set ("noise_type", 5.0f); // square: exactly +-1 at 0 dB
        h.set ("noise_level", 0.0f);
        h.prepare();

        auto buffer = h.constantBlock (512, 0.3f);
        if (c.mainChannels == 2)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.1f, 512);

        // Sidechain channels follow the main input channels in the host buffer; with a stereo main
        // bus they are channels 2 and 3.
        const int first = h.processor.getMainBusNumInputChannels();
        const int count = h.processor.getChannelCountOfBus (true, 1);
        for (int ch = 0; ch < count; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (first + ch), ch == 0 ? c.sidechainLeft : c.sidechainRight, 512);

        h.run (buffer);
        EXPECT_FLOAT_EQ (h.processor.scPeakValue.load(), c.expectedPeak);
    }
}

TEST (SidechainDetector, MetersAreZeroWhileOff)
{
    // sc_active stays at its default; the threshold and amount would give nonzero meters if the
    // detector ran.
    ProcessorHarness h;
    h.set ("sc_threshold", -60.0f);
    h.set ("sc_amount", 100.0f);
    h.prepare();
    h.runConstant (512, 0.9f);

    EXPECT_EQ (h.processor.scMeterValue.load(), 0.0f);
    EXPECT_EQ (h.processor.scPeakValue.load(), 0.0f);
}

TEST (SidechainDetector, GainTargetDucksAndMutesWithoutInverting)
{
    // Mix 0 leaves the dry input times the output gain, gain + modulation
    // floored at 0. A 0.9 sine drives the modulation to about -0.9.
    struct Case
    {
        float gain;
        float thresholdDb;
        bool muted;
    };

    // Gain 0.5 minus a modulation near 0.9 floors at 0 and mutes; gain 1.5 leaves about 0.6, below
    // 0.9 * 0.7; a 0 dB threshold is never exceeded, so the dry input passes times the gain.
    for (const auto& c : { Case { 0.5f, -60.0f, true }, Case { 1.5f, -60.0f, false }, Case { 1.0f, 0.0f, false } })
    {
        SCOPED_TRACE (juce::String (c.gain) + " " + juce::String (c.thresholdDb));
        // 4800-sample blocks are 100 ms; three of them let the envelope settle.
        ProcessorHarness h (48000.0, 4800);
        h.set ("mix", 0.0f);
        h.set ("gain", c.gain);
        h.set ("sc_active", 1.0f);
        h.set ("sc_target", 2.0f);
        h.set ("sc_amount", -100.0f);
        h.set ("sc_threshold", c.thresholdDb);
        h.set ("sc_attack", 0.1f);
        h.prepare();

        juce::AudioBuffer<float> buffer;
        for (int block = 0; block < 3; ++block)
        {
            buffer = h.constantBlock (4800, 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4800; ++i)
                    buffer.setSample (ch, i, 0.9f * sine (block * 4800 + i, 1000.0, 48000.0));
            h.run (buffer);
        }

        const auto meter = h.processor.scMeterValue.load();
        // The largest absolute sample of channel 0 in the last block.
        const auto out = buffer.getMagnitude (0, 0, 4800);

        if (juce::exactlyEqual (c.thresholdDb, 0.0f))
        {
            EXPECT_EQ (meter, 0.0f);
            EXPECT_FLOAT_EQ (out, 0.9f * c.gain);
        }
        else
        {
            EXPECT_LT (meter, -0.8f);
            EXPECT_GT (meter, -0.95f);

            if (c.muted)
                EXPECT_EQ (out, 0.0f);
            else
                EXPECT_LT (out, 0.9f * (c.gain - 0.8f));
        }
    }
}
