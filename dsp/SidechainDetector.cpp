#include "dsp/SidechainDetector.h"

#include <cmath>

SidechainDetector::SidechainDetector()
{
    hp.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lp.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
}

void SidechainDetector::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    spec = { newSampleRate, static_cast<juce::uint32> (juce::jmax (0, samplesPerBlock)), 1 };
    envelope = 0.0f;
    hp.prepare (spec);
    lp.prepare (spec);
    updateFilters();
}

void SidechainDetector::reset()
{
    envelope = 0.0f;
    hp.reset();
    lp.reset();
}

void SidechainDetector::updateFilters()
{
    // 20 kHz reaches Nyquist at rates of 40 kHz and below, where the filter's
    // prewarped coefficient turns negative and the filter blows up: stay below it.
    const auto upper = juce::jmin (20000.0f, static_cast<float> (sampleRate * 0.49));
    hp.setCutoffFrequency (juce::jlimit (20.0f, upper, hpFreq));
    lp.setCutoffFrequency (juce::jlimit (20.0f, upper, lpFreq));
}

float SidechainDetector::processSample (float x) noexcept
{
    auto level = std::abs (lp.processSample (0, hp.processSample (0, x)));
    if (rmsMode)
        level *= level;

    envelope = level + (level > envelope ? attackCoeff : releaseCoeff) * (envelope - level);

    // A non-finite control sample (a host's sidechain bus can carry one) would
    // stay in the filters and the envelope for good, and nothing downstream
    // sees it: the detector starts afresh instead.
    if (! std::isfinite (envelope))
    {
        reset();
        return 0.0f;
    }

    const auto detected = rmsMode ? (envelope > 0.0f ? std::sqrt (envelope) : 0.0f) : envelope;
    const auto c = juce::jlimit (0.0f, 1.0f, detected);

    if (c > thresholdLin)
        return amount * (c - thresholdLin) / (1.0f - thresholdLin + 0.0001f);

    return 0.0f;
}
