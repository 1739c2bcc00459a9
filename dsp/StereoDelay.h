#pragma once

#include <juce_dsp/juce_dsp.h>

// Stereo echo: one line per side, an 8 kHz lowpass in each feedback path,
// optional ping-pong cross-feed and tempo-synced time.
class StereoDelay
{
public:
    static constexpr int maxDelaySamples = 192000;
    static constexpr float longestDelaySamples = (float) (maxDelaySamples - 1);
    static constexpr float feedbackCutoffHz = 8000.0f;

    StereoDelay();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    void process (float& left, float& right, float timeMs, float feedback, float mix,
                  bool pingPong, bool sync, float bpm, int division);

    // Delay in ms of a tempo division (0 1/16, 1 1/8, 2 1/4, 3 1/2, else 1/4).
    static float syncedTimeMs (float bpm, int division) noexcept;

    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    double sampleRate = 44100.0;
    Line delayL { maxDelaySamples };
    Line delayR { maxDelaySamples };
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterL;
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterR;
    float fbL = 0.0f;
    float fbR = 0.0f;
};
