#include <gtest/gtest.h>

#include "dsp/NoiseGenerator.h"

#include <cmath>
#include <vector>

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
    // The filter is linear: six one-pole sections plus a direct term and a
    // one-frame delayed term, all scaled by 0.11. Its output is therefore the
    // white values convolved with that impulse response,
    // h[0] = 0.11 (sum c + 0.5362), h[k] = 0.11 (sum c p^k + 0.115926 [k = 1]).
    const double poles[6] = { 0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616 };
    const double gains[6] = { 0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898 };
    constexpr int length = 3000;
    std::vector<double> h (length);

    for (int k = 0; k < length; ++k)
    {
        double sum = k == 0 ? 0.5362 : (k == 1 ? 0.115926 : 0.0);

        for (int j = 0; j < 6; ++j)
            sum += gains[j] * std::pow (poles[j], k);

        h[(size_t) k] = 0.11 * sum;
    }

    auto g = generatorAt (48000.0, NoiseGenerator::pinkNoise);
    juce::Random reference (99);
    std::vector<double> white; // the values drawn while pink was selected

    auto expectPink = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            white.push_back (2.0f * reference.nextFloat() - 1.0f);
            const auto n = white.size() - 1;
            double expected = 0.0;

            for (size_t k = 0; k <= n; ++k)
                expected += h[k] * white[n - k];

            ASSERT_NEAR (g.nextSample(), expected, 1.0e-5) << "sample " << n;
        }
    };

    expectPink (2000);

    // White in between draws from the same stream but leaves the pink states,
    // so pink resumes as if the white values had never been drawn.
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
