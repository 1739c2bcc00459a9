#include "dsp/CharacterFilter.h"

#include <cmath>

float CharacterFilter::stableSvfCutoff (double sampleRate) noexcept
{
    // Only rates of about 40.8 kHz and below are affected.
    return juce::jmin (maxCutoffHz, (float) (0.49 * sampleRate));
}

void CharacterFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    svf.prepare (spec);
    ladder.prepare (spec);

    // The SVF may hold a cutoff that is out of bounds at the new rate.
    svfCutoffLimit = stableSvfCutoff (spec.sampleRate);

    if (svf.getCutoffFrequency() > svfCutoffLimit)
        svf.setCutoffFrequency (svfCutoffLimit);

    retuneSvf();
}

void CharacterFilter::reset()
{
    svf.reset();
    ladder.reset();
}

void CharacterFilter::setMode (int mode)
{
    using SvfType = juce::dsp::StateVariableTPTFilterType;
    using LadderMode = juce::dsp::LadderFilterMode;

    // The ladder ignores a request for the mode it already has, so calling this
    // every block only clears its state on a real change. Notch has no ladder
    // mode and leaves the ladder as it is.
    switch (mode)
    {
        case 0: svf.setType (SvfType::lowpass);  ladder.setMode (LadderMode::LPF12); break;
        case 1: svf.setType (SvfType::highpass); ladder.setMode (LadderMode::HPF12); break;
        case 2: svf.setType (SvfType::bandpass); ladder.setMode (LadderMode::BPF12); break;
        case 3: svf.setType (SvfType::lowpass); break;
        default: break;
    }
}

void CharacterFilter::setCutoff (float hz)
{
    const auto c = hz < minCutoffHz ? minCutoffHz : (hz > maxCutoffHz ? maxCutoffHz : hz);

    if (juce::exactlyEqual (c, tunedCutoff))
        return;

    tunedCutoff = c;
    ladder.setCutoffFrequencyHz (c);

    if (type == 1)
        svfOutOfTune = true;
    else
        retuneSvf();
}

void CharacterFilter::setResonance (float resonance)
{
    const auto r = resonance < 0.0f ? 0.0f : (resonance > 1.0f ? 1.0f : resonance);

    if (juce::exactlyEqual (r, tunedResonance))
        return;

    tunedResonance = r;
    ladder.setResonance (r);

    if (type == 1)
        svfOutOfTune = true;
    else
        retuneSvf();
}

void CharacterFilter::retuneSvf()
{
    svfOutOfTune = false;

    if (! juce::exactlyEqual (tunedCutoff, untuned))
    {
        // Above the stable limit different cutoffs all land on the limit.
        const auto c = juce::jmin (tunedCutoff, svfCutoffLimit);

        if (! juce::exactlyEqual (c, svf.getCutoffFrequency()))
            svf.setCutoffFrequency (c);
    }

    if (! juce::exactlyEqual (tunedResonance, untuned))
    {
        const auto q = tunedResonance * 9.293f + 0.707f;

        if (! juce::exactlyEqual (q, svf.getResonance()))
            svf.setResonance (q);
    }
}

float CharacterFilter::processSample (int channel, float x)
{
    const auto a = std::tanh (x * preGain);
    float b;

    if (type == 1)
    {
        // The ladder's own block loop steps its smoothers once per frame.
        if (channel == 0)
            ladder.updateSmoothers();

        b = ladder.processSample (a, (size_t) channel);
    }
    else
    {
        if (svfOutOfTune)
            retuneSvf();

        b = svf.processSample (channel, a);
    }

    return std::tanh ((postDrive + 1.0f) * b);
}
