#pragma once

#include <juce_dsp/juce_dsp.h>

// Low-frequency oscillator of the filter section: Sine, Triangle, Saw and
// Square from a juce::dsp::Oscillator, Random as a sample-and-hold.
class Lfo
{
public:
    enum Waveform
    {
        sine = 0,
        triangle,
        saw,
        square,
        randomHold
    };

    Lfo();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    void setFrequency (float hz);
    void setWaveform();

    float tick();

    // Generators of x = phase - pi, x in -pi up to pi.
    static float sineShape (float x) noexcept;
    static float triangleShape (float x) noexcept;
    static float sawShape (float x) noexcept;
    static float squareShape (float x) noexcept;

    juce::dsp::Oscillator<float> osc;
    int waveform = sine;
    double sampleRate = 44100.0;
    float shRate = 1.0f;
    float shPhase = 0.0f;
    float shValue = 0.0f;
    juce::Random random;
};
