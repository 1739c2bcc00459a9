#pragma once

#include <juce_dsp/juce_dsp.h>

class SidechainDetector
{
public:
    void prepare (double, int) {}
    void reset() {}
};
