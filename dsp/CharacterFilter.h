#pragma once

#include <juce_dsp/juce_dsp.h>

// One filter of the filter section: tanh drive, a state-variable or ladder
// model, tanh output drive. Both models follow every cutoff and resonance, so
// a type switch continues from current settings.
class CharacterFilter
{
public:
    // JUCE keeps the ladder's per-sample step and its smoothing step protected;
    // this opens them so the ladder can run frame by frame alongside the SVF.
    class SteppedLadderFilter : public juce::dsp::LadderFilter<float>
    {
    public:
        using juce::dsp::LadderFilter<float>::processSample;
        using juce::dsp::LadderFilter<float>::updateSmoothers;
    };

    static constexpr float minCutoffHz = 20.0f;
    static constexpr float maxCutoffHz = 20000.0f;

    CharacterFilter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    void setMode (int mode);
    void setCutoff (float hz);
    void setResonance (float resonance);

    float processSample (int channel, float x);

    // Highest cutoff the SVF is given at this rate: its prewarped coefficient
    // is undefined at half the sample rate, so it is held just below.
    static float stableSvfCutoff (double sampleRate) noexcept;

    int type = 0;
    float preGain = 1.0f;
    float postDrive = 0.0f;
    juce::dsp::StateVariableTPTFilter<float> svf;
    SteppedLadderFilter ladder;

private:
    void retuneSvf();

    float svfCutoffLimit = maxCutoffHz;

    // The clamped values last handed over, `untuned` until the first (a NaN
    // is handed over like any other value). A retune to the same values is
    // skipped: it would recompute identical coefficients.
    static constexpr float untuned = -1.0f;
    float tunedCutoff = untuned;
    float tunedResonance = untuned;

    // While the ladder runs, the SVF's retunes (a tangent each) wait until it
    // is next used: its coefficients depend only on the latest settings.
    bool svfOutOfTune = false;
};
