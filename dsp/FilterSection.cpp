/*
 * Runs two CharacterFilters per sample, either in series or in parallel, and retunes them once per
 * frame from two LFOs. Channel 0 of each frame ticks both LFOs, combines their outputs with the
 * twelve depths and the fm input, and hands cutoff, resonance and post drive to each filter. The
 * other channels of that frame use whatever settings channel 0 left.
 */
#include "dsp/FilterSection.h"

#include <cmath>

namespace
{
float clampUnit (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Turns a base cutoff plus a modulation in octaves into Hz, held to 20..20000: base 1000 with
// octaves 1 gives 2000, and with octaves -10 about 0.98 Hz, which is raised to 20.
float modulatedCutoff (float base, float octaves) noexcept
{
    // Without modulation the power of two is exactly 1: skip it.
    const auto hz = juce::exactlyEqual (octaves, 0.0f) ? base : base * std::exp2 (octaves);
    return hz < CharacterFilter::minCutoffHz ? CharacterFilter::minCutoffHz
                                             : (hz > CharacterFilter::maxCutoffHz ? CharacterFilter::maxCutoffHz : hz);
}
} // namespace

void FilterSection::prepare (const juce::dsp::ProcessSpec& spec)
{
    filterA.prepare (spec);
    filterB.prepare (spec);
    lfo1.prepare (spec);
    lfo2.prepare (spec);
}

void FilterSection::reset()
{
    filterA.reset();
    filterB.reset();
    lfo1.reset();
    lfo2.reset();
}

float FilterSection::processSample (int channel, float x, float fm)
{
    if (channel == 0)
    {
        const auto l1 = lfo1.tick();
        const auto l2 = lfo2.tick();
        const auto* d = modDepth;

        // Depths run six per LFO, 0..5 for lfo1 and 6..11 for lfo2, each as cutoff, resonance and
        // drive of A, then of B. The sum is scaled by 5, so a total of 1 lifts the cutoff five
        // octaves.
        filterA.setCutoff (modulatedCutoff (cutoffA, 5.0f * (l1 * d[0] + l2 * d[6] + fm)));
        filterA.setResonance (clampUnit (resA + l1 * d[1] + l2 * d[7]));
        filterA.postDrive = clampUnit (driveA + l1 * d[2] + l2 * d[8]);

        filterB.setCutoff (modulatedCutoff (cutoffB, 5.0f * (l1 * d[3] + l2 * d[9] + fm)));
        filterB.setResonance (clampUnit (resB + l1 * d[4] + l2 * d[10]));
        filterB.postDrive = clampUnit (driveB + l1 * d[5] + l2 * d[11]);
    }

    // Routing 0 feeds A into B; any other value runs both on the same input and averages them.
    if (routing == 0)
        return filterB.processSample (channel, filterA.processSample (channel, x));

    const auto a = filterA.processSample (channel, x);
    const auto b = filterB.processSample (channel, x);
    return (a + b) * 0.5f;
}
