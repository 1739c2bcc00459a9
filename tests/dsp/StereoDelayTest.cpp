#include <gtest/gtest.h>

#include "dsp/StereoDelay.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct Settings
{
    float timeMs = 100.0f;
    float feedback = 0.0f;
    float mix = 1.0f;
    bool pingPong = false;
    bool sync = false;
    float bpm = 120.0f;
    int division = 2;
};

std::unique_ptr<StereoDelay> delayAt (double rate)
{
    auto d = std::make_unique<StereoDelay>();
    d->prepare ({ rate, 512, 2 });
    return d;
}

struct Frame
{
    float left, right;
};

Frame step (StereoDelay& d, float left, float right, const Settings& s)
{
    d.process (left, right, s.timeMs, s.feedback, s.mix, s.pingPong, s.sync, s.bpm, s.division);
    return { left, right };
}

int firstAbove (const std::vector<float>& v, int from, float threshold)
{
    for (int i = from; i < (int) v.size(); ++i)
        if (std::abs (v[(size_t) i]) > threshold)
            return i;

    return -1;
}
} // namespace

TEST (StereoDelay, SyncedTimes)
{
    struct Case
    {
        float bpm;
        int division;
        float ms;
    };

    const Case cases[] = { { 120.0f, 0, 125.0f }, { 120.0f, 1, 250.0f }, { 120.0f, 2, 500.0f },
                           { 120.0f, 3, 1000.0f }, { 120.0f, 9, 500.0f }, { 0.0f, 3, 1000.0f },
                           { 1.0f, 0, 125.0f }, { 90.0f, 2, 666.6667f }, { 30.0f, 3, 4000.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (StereoDelay::syncedTimeMs (c.bpm, c.division), c.ms) << c.bpm << " BPM, division " << c.division;

    // The synced time replaces the time knob.
    auto d = delayAt (48000.0);
    Settings s;
    s.sync = true;
    s.timeMs = 7.0f;
    s.division = 1;
    step (*d, 0.0f, 0.0f, s);
    EXPECT_FLOAT_EQ (d->delayL.getDelay(), 250.0f * 0.001f * 48000.0f);
}

TEST (StereoDelay, LongDelaysAreHeldOneShortOfTheLine)
{
    struct Case
    {
        double rate;
        Settings settings;
    };

    Settings twoSeconds;
    twoSeconds.timeMs = 2000.0f;
    Settings halfNoteAt30;
    halfNoteAt30.sync = true;
    halfNoteAt30.bpm = 30.0f;
    halfNoteAt30.division = 3;

    for (const auto& c : { Case { 96000.0, twoSeconds }, Case { 48000.0, halfNoteAt30 } })
    {
        auto d = delayAt (c.rate);
        step (*d, 0.0f, 0.0f, c.settings);
        EXPECT_EQ (d->delayL.getDelay(), 191999.0f);
        EXPECT_EQ (d->delayR.getDelay(), 191999.0f);
    }

    // An impulse comes back after exactly 191999 frames.
    auto d = delayAt (96000.0);
    std::vector<float> left;

    for (int i = 0; i < 192010; ++i)
        left.push_back (step (*d, i == 0 ? 1.0f : 0.0f, 0.0f, twoSeconds).left);

    EXPECT_EQ (firstAbove (left, 0, 1.0e-6f), 191999);
    EXPECT_FLOAT_EQ (left[191999], 1.0f);
}

TEST (StereoDelay, FeedbackZeroGivesOneEchoAndFeedbackRepeatsThroughTheLowpass)
{
    auto d = delayAt (48000.0);
    Settings s;
    s.timeMs = 10.0f; // 480 samples
    std::vector<float> left;

    for (int i = 0; i < 3000; ++i)
        left.push_back (step (*d, i == 0 ? 1.0f : 0.0f, 0.0f, s).left);

    EXPECT_EQ (firstAbove (left, 0, 1.0e-3f), 480);
    EXPECT_EQ (firstAbove (left, 482, 0.0f), -1);

    // With feedback each pass takes one frame longer than the delay and comes
    // back smaller and duller.
    d = delayAt (48000.0);
    s.feedback = 0.95f;
    left.clear();

    for (int i = 0; i < 3000; ++i)
        left.push_back (step (*d, i == 0 ? 1.0f : 0.0f, 0.0f, s).left);

    auto energy = [&] (int from, int to)
    {
        double e = 0.0;
        float peak = 0.0f;

        for (int i = from; i < to; ++i)
        {
            e += (double) left[(size_t) i] * left[(size_t) i];
            peak = std::max (peak, std::abs (left[(size_t) i]));
        }

        return std::make_pair (e, peak);
    };

    const auto first = energy (470, 900);
    const auto second = energy (900, 1400);
    const auto third = energy (1400, 1900);
    EXPECT_EQ (firstAbove (left, 482, 1.0e-3f), 961);
    EXPECT_GT (second.second, 0.0f);
    EXPECT_LT (second.first, first.first * 0.95 * 0.95);
    EXPECT_LT (third.first, second.first * 0.95 * 0.95);
    EXPECT_LT (second.second, first.second * 0.95f);
}

TEST (StereoDelay, PingPongImpulseGoesLeftRightLeft)
{
    auto d = delayAt (48000.0);
    Settings s;
    s.timeMs = 10.0f;
    s.feedback = 0.8f;
    s.pingPong = true;
    std::vector<float> left, right;

    for (int i = 0; i < 2000; ++i)
    {
        const auto f = step (*d, i == 0 ? 1.0f : 0.0f, 0.0f, s);
        left.push_back (f.left);
        right.push_back (f.right);
    }

    EXPECT_EQ (firstAbove (left, 0, 1.0e-3f), 480);
    EXPECT_EQ (firstAbove (right, 0, 1.0e-3f), 961);
    EXPECT_EQ (firstAbove (left, 482, 0.0f), firstAbove (left, 482, 1.0e-3f));
    EXPECT_EQ (firstAbove (left, 482, 1.0e-3f), 1442);
    EXPECT_EQ (firstAbove (right, 0, 0.0f), firstAbove (right, 0, 1.0e-3f));
}

TEST (StereoDelay, TinyMixStandsStillAndResumesLater)
{
    auto paused = delayAt (48000.0);
    auto straight = delayAt (48000.0);
    Settings on;
    on.mix = 0.5f;
    on.timeMs = 20.0f;
    on.feedback = 0.5f;
    Settings off = on;
    off.mix = 0.0005f;

    juce::Random random (3);
    std::vector<float> input (400);

    for (auto& x : input)
        x = 2.0f * random.nextFloat() - 1.0f;

    for (auto x : input)
    {
        step (*paused, x, -x, on);
        step (*straight, x, -x, on);
    }

    // During the pause the output is the input, bit for bit.
    for (int i = 0; i < 5000; ++i)
    {
        const auto x = 2.0f * random.nextFloat() - 1.0f;
        const auto f = step (*paused, x, 0.25f * x, off);
        ASSERT_EQ (f.left, x);
        ASSERT_EQ (f.right, 0.25f * x);
    }

    // Afterwards it echoes what it held before the pause, exactly as if the
    // pause had never happened.
    bool heardEcho = false;

    for (int i = 0; i < 5000; ++i)
    {
        const auto a = step (*paused, 0.0f, 0.0f, on);
        const auto b = step (*straight, 0.0f, 0.0f, on);
        ASSERT_EQ (a.left, b.left);
        ASSERT_EQ (a.right, b.right);
        heardEcho = heardEcho || std::abs (a.left) > 0.01f;
    }

    EXPECT_TRUE (heardEcho);
}

TEST (StereoDelay, ZeroAndFractionalDelaysReadTheSlotAboutToBeWritten)
{
    auto d = delayAt (48000.0);
    Settings s;
    s.timeMs = 0.0f;

    // Delay 0 reads the oldest content, silence after a reset, not the input.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (step (*d, 1.0f, 1.0f, s).left, 0.0f);

    // Half a sample blends that slot with the previous frame's input.
    d->reset();
    s.timeMs = 0.5f / 48.0f;
    EXPECT_EQ (step (*d, 0.8f, 0.0f, s).left, 0.0f);
    EXPECT_NEAR (step (*d, 0.0f, 0.0f, s).left, 0.4f, 1.0e-4f);
    EXPECT_EQ (step (*d, 0.0f, 0.0f, s).left, 0.0f);
}

TEST (StereoDelay, MovingTimeReadsTheInputThatManyFramesBack)
{
    // Without feedback a delay of k + f samples (k at least 1) gives
    // (1 - f) * in[n - k] + f * in[n - k - 1]. The time glides, jumps to a
    // synced value and back, and holds; each frame uses its own time.
    constexpr double rate = 44100.0;
    auto d = delayAt (rate);
    juce::SmoothedValue<float> time { 35.0f };
    time.reset (rate, 0.05);
    juce::Random random (11);
    std::vector<float> inL, inR;

    const auto at = [] (const std::vector<float>& v, long index) { return index < 0 ? 0.0 : (double) v[(size_t) index]; };

    for (int block = 0; block < 60; ++block)
    {
        const bool sync = block >= 40 && block < 50;
        time.setTargetValue (block < 20 ? 35.0f : 12.5f);

        for (int i = 0; i < 256; ++i)
        {
            const auto t = time.getNextValue();
            inL.push_back (2.0f * random.nextFloat() - 1.0f);
            inR.push_back (2.0f * random.nextFloat() - 1.0f);
            const auto out = step (*d, inL.back(), inR.back(), { t, 0.0f, 1.0f, block % 3 == 1, sync, 140.0f, 0 });

            // The length in samples is worked out in single precision.
            const auto ms = sync ? (float) (0.25 * 60000.0 / 140.0) : t;
            const auto samples = (double) (ms * 0.001f * (float) rate);
            const auto k = (long) std::floor (samples);
            const auto f = samples - (double) k;
            const auto n = (long) inL.size() - 1;
            const auto expectedL = (1.0 - f) * at (inL, n - k) + f * at (inL, n - k - 1);
            const auto expectedR = (1.0 - f) * at (inR, n - k) + f * at (inR, n - k - 1);
            ASSERT_NEAR (out.left, expectedL, 1.0e-5) << "block " << block << " frame " << i;
            ASSERT_NEAR (out.right, expectedR, 1.0e-5) << "block " << block << " frame " << i;
        }
    }
}

TEST (StereoDelay, FeedbackSettlesAtItsClosedForm)
{
    // A steady input a on the left only. Each pass adds feedback g times the
    // previous one (the lowpass passes DC unchanged): the line settles at
    // a / (1 - g). With ping-pong the sides feed each other: a / (1 - g^2) on
    // the left and g a / (1 - g^2) on the right. The output mixes in the input.
    struct Case
    {
        bool pingPong;
        double lineL, lineR;
    };

    constexpr double a = 0.3, g = 0.6, mix = 0.5;

    for (const auto& c : { Case { false, a / (1.0 - g), 0.0 }, Case { true, a / (1.0 - g * g), g * a / (1.0 - g * g) } })
    {
        SCOPED_TRACE (c.pingPong);
        auto d = delayAt (48000.0);
        Settings s;
        s.timeMs = 10.0f;
        s.feedback = (float) g;
        s.mix = (float) mix;
        s.pingPong = c.pingPong;
        Frame out {};

        for (int i = 0; i < 40 * 481; ++i)
            out = step (*d, (float) a, 0.0f, s);

        EXPECT_NEAR (out.left, (1.0 - mix) * a + mix * c.lineL, 1.0e-5);
        EXPECT_NEAR (out.right, mix * c.lineR, 1.0e-5);
    }
}

TEST (StereoDelay, FeedbackFilterStaysStableAtLowRates)
{
    for (double rate : { 8000.0, 11025.0, 16000.0 })
    {
        SCOPED_TRACE (rate);
        auto d = delayAt (rate);
        EXPECT_LT (d->feedbackFilterL.getCutoffFrequency(), (float) rate * 0.5f);

        Settings s;
        s.timeMs = 5.0f;
        s.feedback = 0.9f;
        float peak = 0.0f;

        for (int i = 0; i < (int) rate * 4; ++i)
        {
            const auto f = step (*d, i == 0 ? 1.0f : 0.0f, 0.0f, s);
            ASSERT_TRUE (std::isfinite (f.left));
            peak = std::max (peak, std::abs (f.left));
        }

        EXPECT_LE (peak, 1.0f);
    }
}
