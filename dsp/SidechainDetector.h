#pragma once

#include <juce_dsp/juce_dsp.h>

// Band-limited envelope follower that turns a control signal into a signed
// modulation value. The block loop writes the settings once per block and picks
// the detector's input per frame; this class does the filtering and detection.
class SidechainDetector
{
public:
    SidechainDetector();

    void prepare (double newSampleRate, int samplesPerBlock);
    void reset();

    // Applies hpFreq and lpFreq to the two filters.
    void updateFilters();

    // One frame of the detector input through the filters and the envelope;
    // returns the modulation value, amount-scaled excess over the threshold.
    // A non-finite input clears the detector and gives 0.
    float processSample (float x) noexcept;

    juce::dsp::ProcessSpec spec {};
    double sampleRate = 44100.0;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float envelope = 0.0f; // a squared level in RMS mode
    bool rmsMode = false;
    juce::dsp::StateVariableTPTFilter<float> hp;
    juce::dsp::StateVariableTPTFilter<float> lp;
    int source = 0; // 0 Internal, 1 External, 2 Test Signal
    int target = 2; // 0 Drive, 1 Cutoff, 2 Gain
    bool active = false;
    float thresholdLin = 0.0f;
    float amount = 0.0f;
    float hpFreq = 20.0f;
    float lpFreq = 20000.0f;
};
