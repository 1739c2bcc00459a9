#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/dsp/ProcessorHarness.h"

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// Two processors fed the same input, one with the decay stage on. With the
// mix at 1 and the gain at 1, the plain one's output is exactly what enters the
// decay stage and the other's exactly what leaves it.
struct DecayPair
{
    explicit DecayPair (const Settings& settings)
    {
        // The first blocks fade the gain and the mix in; a second preparation
        // keeps them where they are, but seeds the decay ramps and clears the
        // hold counters, so the decay acts as set from the first frame on.
        for (auto* h : { &plain, &decayed })
        {
            h->prepare();
            h->runConstant (4800, 0.0f);
        }

        decayed.set ("qe_active", 1.0f);
        for (const auto& [id, value] : settings)
            decayed.set (id, value);

        plain.prepare();
        decayed.prepare();
    }

    void run (juce::AudioBuffer<float>& plainBuffer, juce::AudioBuffer<float>& decayedBuffer)
    {
        plain.run (plainBuffer);
        decayed.run (decayedBuffer);
    }

    // Runs `blocks` sine blocks of 4800 frames and returns the last pair of buffers.
    std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> runSine (int blocks)
    {
        juce::AudioBuffer<float> a, b;
        for (int block = 0; block < blocks; ++block)
        {
            a = sine (block);
            b = a;
            run (a, b);
        }
        return { a, b };
    }

    juce::AudioBuffer<float> sine (int block) const
    {
        juce::AudioBuffer<float> buffer (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4800; ++i)
                buffer.setSample (ch, i, 0.6f * (float) std::sin (0.02 * (block * 4800 + i) + 1.3 * ch));
        return buffer;
    }

    ProcessorHarness plain, decayed;
};

float quantise (float y, float q) { return std::round (y * q) / q; }
} // namespace

TEST (InformationDecay, BitDepthAndMix)
{
    struct Case
    {
        const char* what;
        Settings settings;
        bool rounds;
    };

    const Case cases[] = {
        { "defaults leave the signal alone", {}, false },
        { "4 bits: steps of 1/8", { { "qe_depth", 4.0f } }, true },
        { "2 bits: steps of 1/2", { { "qe_depth", 2.0f } }, true },
        { "8.5 bits: 2^7.5 steps", { { "qe_depth", 8.5f } }, true },
        { "15.6 bits: no rounding", { { "qe_depth", 15.6f } }, false },
        { "half mix", { { "qe_depth", 4.0f }, { "qe_mix", 0.5f } }, true },
        { "mix 0 bypasses the stage", { { "qe_depth", 2.0f }, { "qe_downsample", 8.0f }, { "qe_mix", 0.0f } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DecayPair pair (c.settings);
        const auto [plain, decayed] = pair.runSine (1);

        const auto depth = pair.decayed.get ("qe_depth");
        const auto mix = pair.decayed.get ("qe_mix");
        const auto q = std::exp2 (depth - 1.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 4800; ++i)
            {
                const auto y = plain.getSample (ch, i);
                const auto expected = mix <= 0.001f ? y : (1.0f - mix) * y + mix * (c.rounds ? quantise (y, q) : y);
                ASSERT_EQ (decayed.getSample (ch, i), expected) << "ch " << ch << " frame " << i;
            }
        }
    }
}

TEST (InformationDecay, RoundsToTheNearestStepWithHalvesAwayFromZero)
{
    // 4 bits, q = 8: 0.3 gives 2.4 steps, rounded to 2: 0.25; +-0.3125 gives
    // +-2.5 steps, rounded away from zero to +-3: +-0.375 (to even would give
    // +-0.25). The inputs are searched around those that the S-curve and the
    // filters turn into these values, until one lands on them exactly.
    DecayPair pair ({ { "qe_depth", 4.0f } });

    const auto preimage = [] (double y)
    {
        for (int stage = 0; stage < 4; ++stage)
            y = std::atanh (y);
        return (float) (1.001 * std::atanh (y / 1.001));
    };

    constexpr int hold = 48;
    constexpr int span = 200;

    struct Target
    {
        float undecayed, decayed;
        bool exact;
        int hits = 0;
    };

    Target targets[] = { { 0.3125f, 0.375f, true }, { -0.3125f, -0.375f, true }, { 0.3f, 0.25f, false } };

    std::vector<float> inputs;
    for (const auto& target : targets)
    {
        auto x = preimage (target.undecayed);
        for (int k = 0; k < span; ++k)
            x = std::nextafter (x, -10.0f);
        for (int k = 0; k < 2 * span + 1; ++k, x = std::nextafter (x, 10.0f))
            inputs.push_back (x);
    }

    const int numSamples = (int) inputs.size() * hold;
    juce::AudioBuffer<float> a (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            a.setSample (ch, i, inputs[(size_t) (i / hold)]);

    auto settle = pair.plain.constantBlock (4800, inputs.front());
    auto settleToo = settle;
    pair.run (settle, settleToo);

    auto b = a;
    pair.run (a, b);

    for (int i = hold - 1; i < numSamples; i += hold)
    {
        const auto y = a.getSample (0, i);
        for (auto& target : targets)
        {
            if (target.exact ? juce::exactlyEqual (y, target.undecayed) : std::abs (y - target.undecayed) < 1.0e-4f)
            {
                ++target.hits;
                EXPECT_EQ (b.getSample (0, i), target.decayed) << y;
            }
        }
    }

    for (const auto& target : targets)
        EXPECT_GT (target.hits, 0) << "no input reached " << target.undecayed;
}

TEST (InformationDecay, HoldsEachSampleForTheDownsampleLength)
{
    DecayPair pair ({ { "qe_downsample", 4.0f } });
    const auto [plain, decayed] = pair.runSine (1);

    // Counting starts at the preparation.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (decayed.getSample (ch, i), plain.getSample (ch, i - i % 4)) << "ch " << ch << " frame " << i;
}

TEST (InformationDecay, ExhaustionLinkRampsTheDepthToFourBits)
{
    DecayPair pair ({ { "exhaustion", 1.0f } });
    pair.plain.set ("exhaustion", 1.0f);
    pair.runSine (1);

    pair.decayed.set ("qe_link", 1.0f);
    auto plain = pair.sine (1);
    auto decayed = plain;
    pair.run (plain, decayed);

    // 16 bits down to 4 over 2400 frames: no rounding while above 15.5 bits.
    for (int i = 0; i < 95; ++i)
        ASSERT_EQ (decayed.getSample (0, i), plain.getSample (0, i)) << i;

    for (int i = 2399; i < 4800; ++i)
        ASSERT_EQ (decayed.getSample (0, i), quantise (plain.getSample (0, i), 8.0f)) << i;
}
