#pragma once

#include <juce_core/juce_core.h>

// White and pink noise, and naive (aliasing) sine, triangle, saw and square
// tones, one sample per call.
class NoiseGenerator
{
public:
    enum Type
    {
        whiteNoise = 0,
        pinkNoise,
        sineTone,
        triangleWave,
        sawtoothWave,
        squareWave
    };

    NoiseGenerator();

    void prepare (double newSampleRate);
    void reset();

    float nextSample();

    int type = whiteNoise;
    double sampleRate = 44100.0;
    float frequency = 440.0f;
    float phase = 0.0f;
    float pink[7] = {};
    juce::Random random;
};
