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

TEST (LookaheadLimiter, SettingsThatMoveTakeEffectAtTheNextCall)
{
    // Drive, ceiling and release move every call, hold, and come back to
    // earlier values; each call must use the values it is given.
    constexpr double rate = 44100.0;
    const int lookahead = LookaheadLimiter::lookaheadSamples (rate);

    // A path of settings: ramps, holds and returns to a value used before.
    const auto path = [] (int i, float a, float b)
    {
        if (i < 300)
            return a + (b - a) * (float) i / 300.0f;
        if (i < 500)
            return b;
        if (i < 700)
            return a;
        return (i / 7) % 2 == 0 ? b : a + (b - a) * (float) (i % 13) / 13.0f;
    };

    // Drive: at mix 0 the output is the driven input L frames later, so each
    // frame shows the gain of the drive its input was given.
    {
        auto l = limiterAt (rate);
        juce::Random random (8);
        std::vector<float> in, drives;

        for (int i = 0; i < 1500; ++i)
        {
            in.push_back (2.0f * random.nextFloat() - 1.0f);
            drives.push_back (path (i, 0.0f, 12.0f));
            auto left = in.back(), right = -in.back();
            l.process (left, right, drives.back(), -3.0f, 50.0f, 0.0f, 0);

            if (i >= lookahead)
            {
                const auto k = (size_t) (i - lookahead);
                const auto expected = std::pow (10.0, drives[k] / 20.0) * in[k];
                ASSERT_NEAR (left, expected, 1.0e-5 * std::abs (expected) + 1.0e-7) << "frame " << i;
                ASSERT_NEAR (right, -expected, 1.0e-5 * std::abs (expected) + 1.0e-7) << "frame " << i;
            }
        }
    }

    // Ceiling: a steady 2.0 settles at the ceiling (Clean) or a twentieth of
    // the excess above it (LMC), whichever ceiling came last.
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        auto l = limiterAt (rate);
        const auto overDb = 20.0 * std::log10 (2.0);

        for (const float ceilingDb : { -3.0f, -9.0f, -3.0f, -0.5f })
        {
            // Each ceiling is reached by a short ramp from the one before.
            for (int i = 0; i < 400; ++i)
            {
                auto left = 2.0f, right = 2.0f;
                const auto c = i < 20 ? ceilingDb + 0.1f * (float) (20 - i) : ceilingDb;
                l.process (left, right, 0.0f, c, 100.0f, 1.0f, mode);

                if (i == 399)
                {
                    const auto expectedDb = mode == 0 ? ceilingDb : ceilingDb + (overDb - ceilingDb) / 20.0;
                    EXPECT_NEAR (20.0 * std::log10 (left), expectedDb, 1.0e-4) << ceilingDb << " dB";
                    EXPECT_NEAR (20.0 * std::log10 (right), expectedDb, 1.0e-4) << ceilingDb << " dB";
                }
            }
        }
    }

    // Release: in silence after a peak the envelope falls by
    // exp (-1 / (max (10, release) ms * rate)) per call, with that call's release.
    {
        auto l = limiterAt (rate);
        auto left = 1.0f, right = 1.0f;
        l.process (left, right, 0.0f, 0.0f, 100.0f, 1.0f, 0);
        ASSERT_EQ (l.envelopes[0], 1.0f);

        double exponent = 0.0;

        for (int i = 0; i < 1500; ++i)
        {
            const auto releaseMs = path (i, 2.0f, 300.0f);
            left = right = 0.0f;
            l.process (left, right, 0.0f, 0.0f, releaseMs, 1.0f, 0);
            exponent += 1.0 / (std::max (10.0, (double) releaseMs) * 0.001 * rate);
            ASSERT_NEAR (l.envelopes[0], std::exp (-exponent), 2.0e-4 * std::exp (-exponent)) << "frame " << i;
            ASSERT_EQ (l.envelopes[1], l.envelopes[0]);
        }
    }
}
