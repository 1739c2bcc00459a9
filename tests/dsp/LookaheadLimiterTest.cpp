#include <gtest/gtest.h>

#include "dsp/LookaheadLimiter.h"

#include <cmath>
#include <vector>

namespace
{
struct Settings
{
    float driveDb = 0.0f;
    float ceilingDb = 0.0f;
    float releaseMs = 100.0f;
    float mix = 1.0f;
    int mode = 0;
};

LookaheadLimiter limiterAt (double rate, juce::uint32 channels = 2)
{
    LookaheadLimiter l;
    l.prepare ({ rate, 512, channels });
    return l;
}

// Left output of a run of left-only input (the right gets the same, inverted).
std::vector<float> runLeft (LookaheadLimiter& l, const std::vector<float>& in, const Settings& s)
{
    std::vector<float> out;

    for (auto x : in)
    {
        auto left = x, right = -x;
        l.process (left, right, s.driveDb, s.ceilingDb, s.releaseMs, s.mix, s.mode);
        out.push_back (left);
    }

    return out;
}

std::vector<float> impulse (int length, float height)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[0] = height;
    return v;
}
} // namespace

TEST (LookaheadLimiter, LookaheadIsTwoMillisecondsHeldTo1To256)
{
    struct Case
    {
        double rate;
        int samples;
    };

    const Case cases[] = { { 44100.0, 88 }, { 48000.0, 96 }, { 88200.0, 176 }, { 96000.0, 192 },
                           { 176400.0, 256 }, { 384000.0, 256 }, { 8000.0, 16 }, { 100.0, 1 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LookaheadLimiter::lookaheadSamples (c.rate), c.samples) << c.rate;
        const auto l = limiterAt (c.rate);
        ASSERT_EQ (l.delayBuffers.size(), 2u);
        EXPECT_EQ (l.delayBuffers[1].size(), (size_t) c.samples + 1) << c.rate;
    }
}

TEST (LookaheadLimiter, ImpulseLeavesOneLookaheadLater)
{
    auto l = limiterAt (48000.0);
    const auto out = runLeft (l, impulse (200, 0.5f), {});

    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], i == 96 ? 0.5f : 0.0f) << "frame " << i;
}

TEST (LookaheadLimiter, ConstantOverloadSettles)
{
    // 2.0 is 6.02 dB over a 0 dB ceiling: Clean holds it at the ceiling, LMC
    // lets a twentieth of the excess through.
    struct Case
    {
        int mode;
        float settledDb;
        float gain;
    };

    for (const auto& c : { Case { 0, 0.0f, 0.5f }, Case { 1, 0.30103f, 0.51763f } })
    {
        SCOPED_TRACE (c.mode);
        auto l = limiterAt (48000.0);
        Settings s;
        s.mode = c.mode;
        const auto out = runLeft (l, std::vector<float> (1000, 2.0f), s);

        for (size_t i = 96; i < out.size(); ++i)
            ASSERT_NEAR (20.0f * std::log10 (out[i]), c.settledDb, 1.0e-3f) << "frame " << i;

        EXPECT_NEAR (l.getGain (0), c.gain, 1.0e-4f);
        EXPECT_NEAR (l.getGain (1), c.gain, 1.0e-4f);
    }
}

TEST (LookaheadLimiter, IsolatedPeakComesOutAfterTheEnvelopeReleased)
{
    struct Case
    {
        float releaseMs, peakOut;
    };

    // A release below 10 ms acts as 10 ms.
    for (const auto& c : { Case { 10.0f, 1.21f }, Case { 5.0f, 1.21f }, Case { 100.0f, 1.02f } })
    {
        auto l = limiterAt (48000.0);
        Settings s;
        s.releaseMs = c.releaseMs;
        const auto out = runLeft (l, impulse (200, 2.0f), s);
        EXPECT_NEAR (out[96], c.peakOut, 0.01f) << c.releaseMs << " ms";
    }

    auto at5 = limiterAt (48000.0), at10 = limiterAt (48000.0);
    Settings five, ten;
    five.releaseMs = 5.0f;
    ten.releaseMs = 10.0f;
    const auto in = impulse (300, 2.0f);
    EXPECT_EQ (runLeft (at5, in, five), runLeft (at10, in, ten));
}

TEST (LookaheadLimiter, RepreparingAtAnotherRateReleasesAtTheNewRate)
{
    // The release setting stays put across the new preparation, as a seeded
    // smoother leaves it; the envelope must still release at the new rate.
    Settings s;
    s.releaseMs = 100.0f;
    const auto in = impulse (400, 2.0f);

    for (const double first : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (first);
        auto reprepared = limiterAt (first);
        runLeft (reprepared, in, s);
        reprepared.prepare ({ 96000.0, 512, 2 });

        auto fresh = limiterAt (96000.0);
        EXPECT_EQ (runLeft (reprepared, in, s), runLeft (fresh, in, s));
    }
}

TEST (LookaheadLimiter, MixZeroIsTheDrivenInputDelayedWhileTheGainsStillMove)
{
    auto l = limiterAt (48000.0);
    Settings s;
    s.mix = 0.0f;
    s.driveDb = 6.0f;
    const auto drive = std::pow (10.0f, 6.0f * 0.05f);

    juce::Random random (5);
    std::vector<float> in (500);

    for (auto& x : in)
        x = 2.0f * random.nextFloat() - 1.0f;

    const auto out = runLeft (l, in, s);

    for (size_t i = 96; i < out.size(); ++i)
        ASSERT_EQ (out[i], drive * in[i - 96]);

    EXPECT_LT (l.getGain (0), 1.0f);
}

TEST (LookaheadLimiter, DriveAndCeilingBelowMinus100DbAreSilence)
{
    auto l = limiterAt (48000.0);
    Settings s;
    s.driveDb = -100.0f;
    const auto out = runLeft (l, std::vector<float> (300, 0.7f), s);

    for (auto y : out)
        ASSERT_EQ (y, 0.0f);

    // A ceiling at -100 dB takes a Clean target to 0.
    auto m = limiterAt (48000.0);
    s.driveDb = 0.0f;
    s.ceilingDb = -100.0f;
    runLeft (m, std::vector<float> (300, 0.7f), s);
    EXPECT_LT (m.getGain (0), 1.0e-6f);
}

TEST (LookaheadLimiter, GainLookupAndUnpreparedPassThrough)
{
    LookaheadLimiter unprepared;
    EXPECT_EQ (unprepared.getGain (0), 1.0f);
    EXPECT_EQ (unprepared.getGain (3), 1.0f);

    auto left = 3.0f, right = -4.0f;
    unprepared.process (left, right, 0.0f, 0.0f, 100.0f, 1.0f, 0);
    EXPECT_EQ (left, 3.0f);
    EXPECT_EQ (right, -4.0f);

    auto l = limiterAt (48000.0);
    l.gains = { 0.25f, 0.5f };
    EXPECT_EQ (l.getGain (0), 0.25f);
    EXPECT_EQ (l.getGain (1), 0.5f);
    EXPECT_EQ (l.getGain (5), 0.5f);
    EXPECT_EQ (l.getGain (-1), 1.0f);

    // With one channel prepared both sides run through its ring and gain.
    auto mono = limiterAt (48000.0, 1);
    left = 0.5f;
    right = 0.25f;
    mono.process (left, right, 0.0f, 0.0f, 100.0f, 1.0f, 0);
    EXPECT_EQ (mono.writePositions[0], 2);
    EXPECT_EQ (mono.getGain (1), mono.getGain (0));
}

TEST (LookaheadLimiter, ResetClearsRingsEnvelopesAndGains)
{
    auto l = limiterAt (48000.0);
    runLeft (l, std::vector<float> (50, 3.0f), {});
    l.reset();

    EXPECT_EQ (l.getGain (0), 1.0f);
    EXPECT_EQ (l.envelopes[0], 0.0f);
    EXPECT_EQ (l.writePositions[1], 0);
    EXPECT_EQ (l.delayBuffers[0].size(), 97u);

    for (auto y : runLeft (l, std::vector<float> (96, 0.0f), {}))
        ASSERT_EQ (y, 0.0f);
}

TEST (LookaheadLimiter, MatchesAStraightPerCallComputation)
{
    // Drive, ceiling and release coefficient are only recomputed when their
    // smoothed values move; the output must be that of computing them on
    // every call.
    constexpr double rate = 44100.0;
    auto l = limiterAt (rate);
    const auto size = (size_t) LookaheadLimiter::lookaheadSamples (rate) + 1;
    std::vector<float> rings[2] = { std::vector<float> (size), std::vector<float> (size) };
    int positions[2] = {};
    float envelopes[2] = {}, gains[2] = { 1.0f, 1.0f };

    auto reference = [&] (int c, float s, float driveDb, float ceilingDb, float releaseMs, float mix, int mode)
    {
        const auto drive = driveDb > -100.0f ? std::pow (10.0f, driveDb * 0.05f) : 0.0f;
        const auto ceiling = ceilingDb > -100.0f ? std::pow (10.0f, ceilingDb * 0.05f) : 0.0f;
        const auto rel = std::exp (-1.0f / (std::max (10.0f, releaseMs) / 1000.0f * (float) rate));
        const auto x = drive * s;
        rings[c][(size_t) positions[c]] = x;
        positions[c] = (positions[c] + 1) % (int) size;
        const auto delayed = rings[c][(size_t) positions[c]];
        const auto a = std::abs (x);
        envelopes[c] = a > envelopes[c] ? a : a + (envelopes[c] - a) * rel;

        if (envelopes[c] < 1.0e-6f)
            envelopes[c] = 0.0f;

        auto t = 1.0f;

        if (envelopes[c] > 1.0e-5f)
        {
            if (mode == 0)
            {
                if (envelopes[c] > ceiling)
                    t = ceiling / envelopes[c];
            }
            else
            {
                const auto level = std::max (-100.0f, 20.0f * std::log10 (envelopes[c]));
                const auto over = level - ceilingDb;

                if (over > 0.0f)
                {
                    const auto out = ceilingDb + over / 20.0f;
                    t = (out > -100.0f ? std::pow (10.0f, out * 0.05f) : 0.0f) / envelopes[c];
                }
            }
        }

        gains[c] = gains[c] + (t - gains[c]) * 0.25f;

        if (! std::isfinite (gains[c]))
            gains[c] = 1.0f;

        return gains[c] * delayed * mix + (1.0f - mix) * delayed;
    };

    juce::SmoothedValue<float> drive, ceiling { -3.0f }, release { 50.0f }, mix { 1.0f };

    for (auto* v : { &drive, &ceiling, &release, &mix })
        v->reset (rate, 0.05);

    juce::Random random (8);

    for (int block = 0; block < 40; ++block)
    {
        const auto mode = block / 10 % 2;

        if (block % 10 == 3)
        {
            drive.setTargetValue (random.nextFloat() * 12.0f);
            ceiling.setTargetValue (-random.nextFloat() * 12.0f);
            release.setTargetValue (1.0f + random.nextFloat() * 300.0f);
            mix.setTargetValue (random.nextFloat());
        }

        for (int i = 0; i < 512; ++i)
        {
            const auto d = drive.getNextValue(), c = ceiling.getNextValue(), r = release.getNextValue(), m = mix.getNextValue();
            const auto inL = 1.5f * (2.0f * random.nextFloat() - 1.0f), inR = 2.0f * random.nextFloat() - 1.0f;
            auto left = inL, right = inR;
            l.process (left, right, d, c, r, m, mode);
            const auto expectedL = reference (0, inL, d, c, r, m, mode);
            const auto expectedR = reference (1, inR, d, c, r, m, mode);
            ASSERT_EQ (left, expectedL) << "block " << block << " frame " << i;
            ASSERT_EQ (right, expectedR) << "block " << block << " frame " << i;
        }
    }
}
