#include "dsp/StereoDelay.h"

StereoDelay::StereoDelay() = default;

float StereoDelay::syncedTimeMs (float bpm, int division) noexcept
{
    double beats = 1.0;

    switch (division)
    {
        case 0: beats = 0.25; break;
        case 1: beats = 0.5; break;
        case 2: beats = 1.0; break;
        case 3: beats = 2.0; break;
        default: break;
    }

    const double tempo = bpm > 1.0f ? (double) bpm : 120.0;
    return (float) (beats * (60.0 / tempo) * 1000.0);
}

void StereoDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    delayL.prepare (spec);
    delayR.prepare (spec);

    // At rates of 16 kHz and below 8 kHz reaches half the rate, where the
    // SVF's coefficient is undefined: hold it just below there.
    const auto cutoff = juce::jmin (feedbackCutoffHz, (float) (0.49 * sampleRate));

    for (auto* filter : { &feedbackFilterL, &feedbackFilterR })
    {
        filter->prepare (spec);
        filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter->setCutoffFrequency (cutoff);
    }

    reset();
}

void StereoDelay::reset()
{
    delayL.reset();
    delayR.reset();
    feedbackFilterL.reset();
    feedbackFilterR.reset();
    fbL = 0.0f;
    fbR = 0.0f;
}

void StereoDelay::process (float& left, float& right, float timeMs, float feedback, float mix,
                           bool pingPong, bool sync, float bpm, int division)
{
    if (mix <= 0.001f)
        return;

    if (sync)
        timeMs = syncedTimeMs (bpm, division);

    auto d = timeMs * 0.001f * (float) sampleRate;

    // Written so that a NaN time also lands on 0 rather than an undefined index.
    if (! (d >= 0.0f))
        d = 0.0f;
    else if (d > longestDelaySamples)
        d = longestDelaySamples;

    // A settled time gives the same delay every frame; setDelay would only
    // recompute the same split into whole and fractional samples.
    if (! juce::exactlyEqual (d, delayL.getDelay()))
    {
        delayL.setDelay (d);
        delayR.setDelay (d);
    }

    const auto inL = left;
    const auto inR = right;

    const auto outL = delayL.popSample (0);
    const auto outR = delayR.popSample (0);

    delayL.pushSample (0, inL + feedback * (pingPong ? fbR : fbL));
    delayR.pushSample (0, inR + feedback * (pingPong ? fbL : fbR));

    fbL = feedbackFilterL.processSample (0, outL);
    fbR = feedbackFilterR.processSample (0, outR);

    left = (1.0f - mix) * inL + mix * outL;
    right = (1.0f - mix) * inR + mix * outR;
}
