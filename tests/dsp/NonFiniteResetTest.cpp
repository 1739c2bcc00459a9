// Non-finite input makes the chain reset itself, possibly on every frame. The
// delay lines then clear only what was written since their last clear; these
// tests hold that cheaper clear to JUCE's delay line and to silence through the
// whole chain, and check that such input leaves only numbers on the meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/StereoDelay.h"
#include "tests/dsp/ProcessorHarness.h"

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

using Settings = std::vector<std::pair<const char*, float>>;

// The delay alone, at full wet: whatever the lines keep is heard.
const Settings delayAlone {
    { "delay_active", 1.0f }, { "delay_time", 250.0f }, { "delay_feedback", 0.9f }, { "delay_mix", 1.0f },
};

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

float music (int ch, int i)
{
    const auto t = (double) i / rate;
    return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * (ch == 0 ? 220.0 : 331.0) * t)
                    + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 57.0 * t));
}

} // namespace

TEST (NonFiniteReset, LineMatchesJucesDelayLineThroughResets)
{
    // Random delays (whole, fractional, 0 and the longest), random samples and
    // resets at random moments, against juce::dsp::DelayLine, whose reset
    // clears everything. The short line wraps and fills up many times over.
    using JuceLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    struct Case
    {
        int maxDelay;
        juce::uint32 channels;
        int steps;
        float resetChance;
        std::vector<int> resetsAt; // for the long line: around one full turn since the last reset
    };

    const Case cases[] = {
        { 13, 1, 20000, 0.01f, {} },
        { 13, 2, 20000, 0.002f, {} },
        { 192000, 1, 600000, 0.0f, { 1, 6, 200000, 200000 + 192001, 200000 + 192001 + 192002 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.maxDelay << " samples, " << c.channels << " channel(s)");
        const juce::dsp::ProcessSpec spec { rate, 512, c.channels };
        auto line = std::make_unique<StereoDelay::Line> (c.maxDelay);
        auto reference = std::make_unique<JuceLine> (c.maxDelay);
        line->prepare (spec);
        reference->prepare (spec);
        ASSERT_EQ (line->getMaximumDelayInSamples(), reference->getMaximumDelayInSamples());

        juce::Random random (c.maxDelay + (int) c.channels);
        int resets = 0;

        for (int step = 0; step < c.steps; ++step)
        {
            if (random.nextFloat() < c.resetChance
                || std::find (c.resetsAt.begin(), c.resetsAt.end(), step) != c.resetsAt.end())
            {
                line->reset();
                reference->reset();
                ++resets;
            }

            if (step % 97 == 0)
            {
                const auto pick = random.nextInt (4);
                const auto d = pick == 0 ? 0.0f
                             : pick == 1 ? (float) c.maxDelay
                             : pick == 2 ? (float) random.nextInt (c.maxDelay + 1)
                                         : random.nextFloat() * (float) c.maxDelay;
                line->setDelay (d);
                reference->setDelay (d);
                ASSERT_EQ (line->getDelay(), reference->getDelay());
            }

            for (int ch = 0; ch < (int) c.channels; ++ch)
            {
                const auto out = line->popSample (ch);
                const auto expected = reference->popSample (ch);
                ASSERT_EQ (bitsOf (out), bitsOf (expected)) << "step " << step << " channel " << ch;

                const auto x = random.nextInt (50) == 0 ? 0.0f : 2.0f * random.nextFloat() - 1.0f;
                line->pushSample (ch, x);
                reference->pushSample (ch, x);
            }
        }

        EXPECT_GT (resets, 2);
    }
}

TEST (NonFiniteReset, NothingWrittenBeforeAResetIsHeardAfterIt)
{
    // The lines are filled with a known signal since the host's last reset,
    // then a NaN on both sides resets the chain. Lines cleared whole would
    // then turn silence into silence, for as long as anything could echo.
    constexpr int lineSlots = StereoDelay::maxDelaySamples + 2;

    struct Time
    {
        const char* what;
        float ms;
        double syncedBpm; // 0: the time knob
        int samples;
    };

    const Time times[] = {
        // A sixteenth at this host tempo is a fifth of a sample: each frame
        // reads the slot it is about to overwrite, so every slot a reset left
        // is heard within one turn of the line, the first and last included.
        { "a fifth of a sample", 1.0f, 3.6e6, 1 },
        // A long echo reaches back to the newest slot only of a nearly full line.
        { "2000 ms", 2000.0f, 0.0, 96000 },
    };

    // Barely filled, well filled, a few slots short of full (a long echo then
    // reaches back into what was written first), full, and wrapped.
    const int fills[] = { 1, 3, 30000, lineSlots - 1000, lineSlots - 1, lineSlots, 200000 };

    const Settings everyStageButNoise {
        { "drive", 6.0f }, { "autogain", 1.0f }, { "mix", 0.8f },
        { "filter_a_cutoff", 1500.0f }, { "filter_a_resonance", 0.5f },
        { "filter_b_type", 1.0f }, { "filter_b_cutoff", 6000.0f }, { "routing", 1.0f },
        { "lfo1_freq", 3.0f }, { "mod_lfo1_target1", 0.4f }, { "mod_lfo2_target4", 0.3f },
        { "sc_active", 1.0f }, { "sc_amount", 60.0f }, { "sc_target", 1.0f }, { "sc_threshold", -40.0f },
        { "tg_active", 1.0f }, { "tg_pattern", 2.0f },
        { "qe_active", 1.0f }, { "qe_depth", 10.0f }, { "qe_downsample", 3.0f },
        { "delay_active", 1.0f }, { "delay_feedback", 0.8f }, { "delay_mix", 1.0f }, { "delay_pingpong", 1.0f },
        { "limiter_active", 1.0f }, { "limiter_drive", 6.0f },
    };

    const std::pair<const char*, const Settings*> configurations[] = {
        { "the delay alone", &delayAlone },
        { "every stage but the noise", &everyStageButNoise },
    };

    for (const auto& [name, settings] : configurations)
    {
        for (const auto& time : times)
        {
            for (const int fill : fills)
            {
                SCOPED_TRACE (testing::Message() << name << ", " << time.what << " after " << fill << " frames");
                ProcessorHarness h (rate, blockSize);
                for (const auto& [id, value] : *settings)
                    h.set (id, value);
                h.set ("delay_time", time.ms);
                h.set ("delay_sync", time.syncedBpm > 0.0 ? 1.0f : 0.0f);
                h.set ("delay_tempo", 0.0f);
                h.usePlayHead (FakePlayHead::stopped (time.syncedBpm > 0.0 ? time.syncedBpm : 120.0));
                h.prepare();
                h.runConstant (8 * blockSize, 0.0f); // the ramps settle
                h.processor.reset();

                auto buffer = h.constantBlock (fill + 1, 0.9f);
                buffer.setSample (0, fill, notANumber);
                buffer.setSample (1, fill, notANumber);
                h.run (buffer);
                ASSERT_EQ (buffer.getSample (0, fill), 0.0f);
                ASSERT_EQ (buffer.getSample (1, fill), 0.0f);

                // Long enough for the echo to reach every slot written before.
                const auto listen = std::min (fill, lineSlots) + time.samples + 2 * blockSize;

                for (int start = 0; start < listen; start += blockSize)
                {
                    auto silence = h.constantBlock (blockSize, 0.0f);
                    h.run (silence);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_EQ (silence.getSample (ch, i), 0.0f)
                                << "frame " << start + i << " after the NaN, channel " << ch;
                }
            }
        }
    }
}

TEST (NonFiniteReset, MetersStayFinite)
{
    using Bus = ProcessorHarness::Sidechain;

    struct Case
    {
        const char* what;
        Bus bus;
        float sidechainSource;
        int badChannel; // in the main input, or in the sidechain bus when it is on
        float bad;
    };

    const Case cases[] = {
        { "+infinity on the left, internal", Bus::off, 0.0f, 0, infinity },
        { "-infinity on the right, internal", Bus::off, 0.0f, 1, -infinity },
        { "NaN on the left, internal", Bus::off, 0.0f, 0, notANumber },
        { "+infinity in a stereo sidechain", Bus::stereo, 1.0f, 2, infinity },
        { "-infinity in a mono sidechain", Bus::mono, 1.0f, 2, -infinity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h (rate, blockSize, 2, c.bus);
        h.set ("sc_active", 1.0f);
        h.set ("sc_source", c.sidechainSource);
        h.set ("sc_threshold", -60.0f);
        h.set ("sc_amount", 100.0f);
        h.set ("limiter_active", 1.0f);
        h.set ("tg_active", 1.0f);
        h.prepare();

        for (int block = 0; block < 4; ++block)
        {
            // A bad sample in the middle of the block, and one in the last
            // frame, where the meters are taken.
            const auto isBad = [] (int i) { return i == blockSize / 2 || i == blockSize - 1; };
            auto buffer = h.constantBlock (blockSize, 0.0f);
            float loudest = 0.0f;

            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = 0.8f * music (0, block * blockSize + i);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, x);

                if (isBad (i))
                    buffer.setSample (c.badChannel, i, c.bad);
                else
                    loudest = std::max (loudest, std::abs (x));
            }

            h.run (buffer);

            const auto meter = h.processor.scMeterValue.load();
            const auto peak = h.processor.scPeakValue.load();
            const auto gain = h.processor.limiterGainReduction.load();
            EXPECT_TRUE (std::isfinite (meter)) << "block " << block;
            EXPECT_TRUE (std::isfinite (gain)) << "block " << block;

            // A bad detector input does not count; the rest of the block does
            // (both channels carry the same value, so their mean is that value).
            EXPECT_FLOAT_EQ (peak, loudest) << "block " << block;
        }
    }

    // A modulation amount a host left non-finite gives no modulation reading.
    for (const float amount : { notANumber, infinity })
    {
        SCOPED_TRACE (amount);
        ProcessorHarness h (rate, blockSize);
        h.set ("sc_active", 1.0f);
        h.set ("sc_threshold", -60.0f);
        h.prepare();
        h.processor.apvts.getRawParameterValue ("sc_amount")->store (amount);
        h.runConstant (blockSize, 0.5f);
        EXPECT_EQ (h.processor.scMeterValue.load(), 0.0f);
    }
}
