/*
 * Checks the Lfo through its public shape functions and its tick output: the waveform values at
 * key phases, the value at the start of a cycle, the rate sweep at start-up, the random hold
 * period, and whether phase carries over when the waveform changes or is reset. Each test builds
 * an Lfo with the two helpers, sets a frequency and reads successive tick values.
 */
#include <gtest/gtest.h>

#include "dsp/Lfo.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double rate = 48000.0;
constexpr float pi = 3.1415927f;

// Seeds the random generator after prepare, so random-hold values are the same on every run.
void prepareAt (Lfo& lfo, double sampleRate = rate)
{
    lfo.prepare ({ sampleRate, 512, 2 });
    lfo.random.setSeed (42);
}

// Sets the waveform field, then calls setWaveform so that the change takes effect.
void select (Lfo& lfo, int waveform)
{
    lfo.waveform = waveform;
    lfo.setWaveform();
}
} // namespace

TEST (Lfo, ShapesAtTheirBreakPoints)
{
    struct Case
    {
        float (*shape) (float) noexcept;
        float x, expected;
    };

    // Phase arguments are in radians over -pi to pi. The square wave flips sign exactly at 0, so
    // -1e-6 still gives -1.
    const Case cases[] = {
        { Lfo::sineShape, -pi, 0.0f },         { Lfo::sineShape, -pi / 2, -1.0f },   { Lfo::sineShape, pi / 2, 1.0f },
        { Lfo::triangleShape, -pi, -1.0f },    { Lfo::triangleShape, -pi / 2, 0.0f }, { Lfo::triangleShape, 0.0f, 1.0f },
        { Lfo::triangleShape, pi / 2, 0.0f },  { Lfo::sawShape, -pi, -1.0f },         { Lfo::sawShape, 0.0f, 0.0f },
        { Lfo::sawShape, pi / 2, 0.5f },       { Lfo::squareShape, -pi, -1.0f },      { Lfo::squareShape, -1.0e-6f, -1.0f },
        { Lfo::squareShape, 0.0f, 1.0f },      { Lfo::squareShape, pi - 1.0e-6f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.shape (c.x), c.expected, 1.0e-6f) << "x = " << c.x;
}

TEST (Lfo, EveryShapeStartsFromPhaseZero)
{
    struct Case
    {
        int waveform;
        float first;
        bool secondBelowFirst;
    };

    // Sine starts at 0 and falls first; the others start at -1 and rise.
    const Case cases[] = { { Lfo::sine, 0.0f, true }, { Lfo::triangle, -1.0f, false },
                           { Lfo::saw, -1.0f, false }, { Lfo::square, -1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.waveform);
        Lfo lfo;
        select (lfo, c.waveform);
        prepareAt (lfo);
        lfo.setFrequency (5.0f);

        const auto first = lfo.tick();
        const auto second = lfo.tick();
        EXPECT_NEAR (first, c.first, 1.0e-6f);

        if (c.secondBelowFirst)
            EXPECT_LT (second, first);
        else
            EXPECT_GE (second, first);
    }
}

TEST (Lfo, FirstRateSweepsDownFrom440HzOver50Ms)
{
    Lfo lfo;
    select (lfo, Lfo::saw);
    prepareAt (lfo);
    lfo.setFrequency (2.0f);

    // A saw rises by 2 f / rate per frame, so consecutive values give the rate.
    auto previous = lfo.tick();
    auto rateNow = [&]
    {
        const auto next = lfo.tick();
        auto step = next - previous;
        previous = next;

        // When the saw wraps from near +1 to near -1 the step comes out negative. Adding the full
        // span of 2 restores the true step.
        if (step < 0.0f)
            step += 2.0f;

        return step * (float) rate / 2.0f;
    };

    EXPECT_NEAR (rateNow(), 440.0f, 1.0f);

    // Together with the first reading, the next reading is the 1200th. That is 25 ms at 48 kHz,
    // halfway through the 50 ms sweep.
    for (int i = 0; i < 1198; ++i)
        rateNow();

    EXPECT_NEAR (rateNow(), 221.0f, 2.0f);

    for (int i = 0; i < 1300; ++i)
        rateNow();

    // About 2500 readings in, roughly 52 ms, the sweep is over and the rate sits at the 2 Hz that
    // was set.
    EXPECT_NEAR (rateNow(), 2.0f, 0.05f);

    // Later changes ramp from the rate reached, not from 440 Hz.
    lfo.setFrequency (10.0f);
    EXPECT_NEAR (rateNow(), 2.0f, 0.05f);
}

TEST (Lfo, RandomHoldsEachValueForOnePeriod)
{
    Lfo lfo;
    prepareAt (lfo);
    select (lfo, Lfo::randomHold);
    lfo.setFrequency (2.0f);

    // Held at 0 until the first full period, then a new value every 24000
    // frames; the phase accumulates in single precision, which lands the
    // changes up to two frames late.
    int frame = 0, lastChange = 0, changes = 0;
    auto held = 0.0f;

    for (; frame < 24000 * 4 + 10; ++frame)
    {
        const auto v = lfo.tick();
        ASSERT_GE (v, -1.0f);
        ASSERT_LT (v, 1.0f);

        if (! juce::exactlyEqual (v, held))
        {
            // At 2 Hz one period is 48000 / 2 = 24000 frames. The first change is expected at
            // frame 23999, and each later one a full period after the change before it.
            const auto expectedAt = changes == 0 ? 23999 : lastChange + 24000;
            EXPECT_NEAR (frame, expectedAt, 2) << "change " << changes;
            lastChange = frame;
            held = v;
            ++changes;
        }
    }

    EXPECT_EQ (changes, 4);

    // Reset restarts the period but keeps the held value.
    lfo.reset();
    EXPECT_EQ (lfo.shPhase, 0.0f);
    // The value held before reset is still returned on the first tick after it.
    EXPECT_EQ (lfo.tick(), held);
}

TEST (Lfo, ReturningFromRandomResumesTheOscillatorWhereItStopped)
{
    Lfo switched, steady;

    for (auto* lfo : { &switched, &steady })
    {
        select (*lfo, Lfo::triangle);
        prepareAt (*lfo);
        lfo->setFrequency (3.0f);
    }

    for (int i = 0; i < 700; ++i)
    {
        switched.tick();
        steady.tick();
    }

    select (switched, Lfo::randomHold);

    for (int i = 0; i < 5000; ++i)
        switched.tick();

    select (switched, Lfo::triangle);

    for (int i = 0; i < 3000; ++i)
    {
        const auto a = switched.tick();
        const auto b = steady.tick();
        // memcmp compares bit patterns, so the two outputs must match exactly, not merely within a
        // tolerance.
        ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0) << "frame " << i;
    }
}

TEST (Lfo, ResetReturnsThePhaseToTheStart)
{
    Lfo lfo;
    select (lfo, Lfo::saw);
    prepareAt (lfo);
    lfo.setFrequency (1.0f);

    for (int i = 0; i < 5000; ++i)
        lfo.tick();

    lfo.reset();
    // A saw at phase zero is at -1, so this value shows that reset returned the phase to the
    // start.
    EXPECT_NEAR (lfo.tick(), -1.0f, 1.0e-6f);
}
