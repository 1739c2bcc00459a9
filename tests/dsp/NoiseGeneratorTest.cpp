#include <gtest/gtest.h>

#include "dsp/NoiseGenerator.h"

#include <cmath>

namespace
{
NoiseGenerator generatorAt (double rate, int type, juce::int64 seed = 99)
{
    NoiseGenerator g;
    g.prepare (rate);
    g.type = type;
    g.random.setSeed (seed);
    return g;
}
} // namespace

TEST (NoiseGenerator, FirstSineSampleIsOneStepIn)
{
    auto g = generatorAt (48000.0, NoiseGenerator::sineTone);
    g.frequency = 440.0f;
    const auto step = 440.0f / 48000.0f;

    EXPECT_EQ (g.nextSample(), std::sin (6.2831855f * step));
    EXPECT_EQ (g.phase, step);
    EXPECT_EQ (g.nextSample(), std::sin (6.2831855f * (step + step)));
}

TEST (NoiseGenerator, ToneShapesAtTheirBreakPoints)
{
    struct Case
    {
        int type;
        float phase, expected;
    };

    // With frequency 0 the phase stays where it is put.
    const Case cases[] = {
        { NoiseGenerator::triangleWave, 0.0f, 0.0f },   { NoiseGenerator::triangleWave, 0.25f, 1.0f },
        { NoiseGenerator::triangleWave, 0.5f, 0.0f },   { NoiseGenerator::triangleWave, 0.75f, -1.0f },
        { NoiseGenerator::triangleWave, 0.875f, -0.5f }, { NoiseGenerator::squareWave, 0.0f, 1.0f },
        { NoiseGenerator::squareWave, 0.4999f, 1.0f },  { NoiseGenerator::squareWave, 0.5f, -1.0f },
        { NoiseGenerator::sawtoothWave, 0.0f, -1.0f },  { NoiseGenerator::sawtoothWave, 0.5f, 0.0f },
        { NoiseGenerator::sineTone, 0.25f, 1.0f },      { 6, 0.3f, 0.0f },
        { -1, 0.3f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto g = generatorAt (48000.0, c.type);
        g.frequency = 0.0f;
        g.phase = c.phase;
        EXPECT_NEAR (g.nextSample(), c.expected, 1.0e-6f) << "type " << c.type << " at " << c.phase;
    }
}

TEST (NoiseGenerator, PhaseWrapsOnceAndRunsForEveryType)
{
    // Sawtooth just after the wrap: 2 * remainder - 1.
    auto g = generatorAt (1000.0, NoiseGenerator::sawtoothWave);
    g.frequency = 3.0f;
    g.phase = 0.999f;
    const auto expectedPhase = (0.999f + 3.0f / 1000.0f) - 1.0f;
    EXPECT_EQ (g.nextSample(), 2.0f * expectedPhase - 1.0f);
    EXPECT_EQ (g.phase, expectedPhase);

    // Noise types advance the phase too, so a later tone continues from it.
    auto noise = generatorAt (48000.0, NoiseGenerator::whiteNoise);
    noise.frequency = 1000.0f;

    for (int i = 0; i < 10; ++i)
        noise.nextSample();

    auto phase = 0.0f;

    for (int i = 0; i < 10; ++i)
        phase += 1000.0f / 48000.0f;

    EXPECT_EQ (noise.phase, phase);
}

TEST (NoiseGenerator, WhiteStaysWithinRange)
{
    auto g = generatorAt (48000.0, NoiseGenerator::whiteNoise);
    auto lo = 1.0f, hi = -1.0f;

    for (int i = 0; i < 200000; ++i)
    {
        const auto w = g.nextSample();
        lo = std::min (lo, w);
        hi = std::max (hi, w);
    }

    EXPECT_GE (lo, -1.0f);
    EXPECT_LE (hi, 2.0f * (1.0f - std::numeric_limits<float>::epsilon()) - 1.0f);
    EXPECT_LT (lo, -0.999f);
    EXPECT_GT (hi, 0.999f);
}

TEST (NoiseGenerator, PinkIsKelletsFilterOverTheWhiteStream)
{
    auto g = generatorAt (48000.0, NoiseGenerator::pinkNoise);
    juce::Random reference (99);
    float b[7] = {};

    auto expectPink = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto w = 2.0f * reference.nextFloat() - 1.0f;
            b[0] = 0.99886f * b[0] + 0.0555179f * w;
            b[1] = 0.99332f * b[1] + 0.0750759f * w;
            b[2] = 0.969f * b[2] + 0.153852f * w;
            b[3] = 0.8665f * b[3] + 0.3104856f * w;
            b[4] = 0.55f * b[4] + 0.5329522f * w;
            b[5] = -0.7616f * b[5] - 0.016898f * w;
            const auto out = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w) * 0.11f;
            b[6] = 0.115926f * w;
            ASSERT_EQ (g.nextSample(), out) << "sample " << i;
        }
    };

    expectPink (5000);

    // White in between draws from the same stream but leaves the pink states.
    g.type = NoiseGenerator::whiteNoise;

    for (int i = 0; i < 300; ++i)
        EXPECT_EQ (g.nextSample(), 2.0f * reference.nextFloat() - 1.0f);

    g.type = NoiseGenerator::pinkNoise;
    expectPink (1000);
}

TEST (NoiseGenerator, TonesDrawNoRandomNumbersAndResetClearsPhaseAndPink)
{
    auto g = generatorAt (48000.0, NoiseGenerator::pinkNoise);

    for (int i = 0; i < 100; ++i)
        g.nextSample();

    const auto before = g.random;

    for (int type : { 2, 3, 4, 5, 6 })
    {
        g.type = type;
        g.nextSample();
    }

    auto a = before, b = g.random;
    EXPECT_EQ (a.nextInt(), b.nextInt());

    g.reset();
    EXPECT_EQ (g.phase, 0.0f);

    for (auto s : g.pink)
        EXPECT_EQ (s, 0.0f);
}
