#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/ProcessorHarness.h"

namespace
{
// What the two filters at their defaults (Clean lowpass at 20 kHz, drive 1,
// grit 0, serial) do to a settled DC level: an input and an output tanh each.
float throughDefaultFilters (float x)
{
    for (int stage = 0; stage < 4; ++stage)
        x = std::tanh (x);
    return x;
}

// Runs a constant input until every ramp has settled; returns the last output of channel ch.
float settledOutput (ProcessorHarness& h, float left, float right, int ch = 0)
{
    for (int block = 0; block < 3; ++block)
    {
        auto buffer = h.constantBlock (4800, left);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, 4800);
        h.run (buffer);

        if (block == 2)
            return buffer.getSample (ch, 4799);
    }
    return 0.0f;
}
} // namespace

TEST (Saturation, SCurveAndExhaustionClip)
{
    // Soft: tanh (u / k) * k with k = th + 0.001, so even drive 1 at 0 dB bends.
    // Exhaustion: u held to +-th exactly.
    struct Case
    {
        float drive;
        float thresholdDb;
        bool exhaustion;
        float input;
    };

    const Case cases[] = {
        { 1.0f, 0.0f, false, 0.5f },
        { 4.0f, 0.0f, false, 0.2f },
        { 2.0f, -6.0f, false, 0.4f },
        { 2.0f, -6.0f, true, 0.9f },
        { 2.0f, -6.0f, true, -0.9f },
        { 2.0f, -6.0f, true, 0.1f }, // below the clip level
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.drive) + " x, " + juce::String (c.thresholdDb) + " dB, exhaustion "
                      + juce::String ((int) c.exhaustion) + ", input " + juce::String (c.input));
        ProcessorHarness h;
        h.set ("drive", c.drive);
        h.set ("threshold", c.thresholdDb);
        h.set ("exhaustion", c.exhaustion ? 1.0f : 0.0f);
        h.prepare();

        // The threshold is stepped: take the value the parameter really holds.
        const auto th = juce::Decibels::decibelsToGain (h.get ("threshold"));
        const auto u = c.input * c.drive;
        const auto k = th + 0.001f;
        const auto curve = c.exhaustion ? juce::jlimit (-th, th, u) : std::tanh (u / k) * k;

        EXPECT_NEAR (settledOutput (h, c.input, c.input), throughDefaultFilters (curve), 2.0e-6f);
    }
}

TEST (Saturation, AutoGainUndoesTheDriveForQuietInput)
{
    // A quiet input (envelope at its floor 0.01) is scaled by 0.01 + 0.99 / d; one
    // loud channel lifts the shared envelope and leaves the quiet one unscaled.
    struct Case
    {
        const char* what;
        float left, right, drive;
        float expectedRatio;
    };

    const auto coeff = (float) std::exp (-1.0 / (0.1 * 48000.0));

    const Case cases[] = {
        { "quiet, drive 10", 1.0e-4f, 1.0e-4f, 10.0f, 0.01f + 0.99f / 10.0f },
        { "quiet, drive 2", 1.0e-4f, 1.0e-4f, 2.0f, 0.01f + 0.99f / 2.0f },
        { "quiet beside a loud channel", 1.0e-4f, 1.0f, 10.0f, (1.0f - coeff) / 10.0f + coeff },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness plain, compensated;
        compensated.set ("autogain", 1.0f);

        for (auto* h : { &plain, &compensated })
        {
            h->set ("drive", c.drive);
            h->prepare();
        }

        const auto ratio = settledOutput (compensated, c.left, c.right) / settledOutput (plain, c.left, c.right);
        EXPECT_NEAR (ratio, c.expectedRatio, 1.0e-4f);
    }
}

TEST (Saturation, MixZeroPassesTheDryInputTimesTheGain)
{
    for (const float gain : { 0.0f, 0.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (gain);
        ProcessorHarness h;
        h.set ("mix", 0.0f);
        h.set ("gain", gain);
        h.set ("drive", 20.0f);
        h.prepare();
        h.runConstant (4800, 0.3f);

        auto buffer = h.constantBlock (512, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.9f * (float) std::sin (0.05 * i + ch));
        const auto dry = buffer;
        h.run (buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), dry.getSample (ch, i) * gain) << ch << " " << i;
    }
}
