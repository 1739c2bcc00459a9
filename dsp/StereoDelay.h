#pragma once

#include <juce_dsp/juce_dsp.h>

class StereoDelay
{
public:
    void prepare (const juce::dsp::ProcessSpec&) {}
    void reset() {}
};
