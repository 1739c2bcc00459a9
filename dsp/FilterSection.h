#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/CharacterFilter.h"
#include "dsp/Lfo.h"

// Two character filters, serial or parallel, whose cutoff, resonance and post
// drive are modulated per frame by two LFOs through twelve depths.
class FilterSection
{
public:
    static constexpr int numModDepths = 12;

    FilterSection() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    // channel 0 starts a new frame: the LFOs advance and both filters retune.
    float processSample (int channel, float x, float fm);

    float cutoffA = 20000.0f;
    float resA = 0.1f;
    float driveA = 0.0f;
    float cutoffB = 20000.0f;
    float resB = 0.1f;
    float driveB = 0.0f;
    CharacterFilter filterA;
    CharacterFilter filterB;
    Lfo lfo1;
    Lfo lfo2;
    int routing = 0;
    float modDepth[numModDepths] = {};
};
