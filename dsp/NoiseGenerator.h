#pragma once

#include <juce_dsp/juce_dsp.h>

class NoiseGenerator
{
public:
    void prepare (double) {}
    void reset() {}
};
