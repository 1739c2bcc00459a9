#include "dsp/StereoDelay.h"

#include <algorithm>
#include <cmath>

StereoDelay::Line::Line (int maximumDelayInSamples)
    : totalSize (juce::jmax (4, maximumDelayInSamples + 2))
{
    jassert (maximumDelayInSamples >= 0);
}

void StereoDelay::Line::prepare (const juce::dsp::ProcessSpec& spec)
{
    jassert (spec.numChannels > 0);
    const auto channels = (size_t) spec.numChannels;

    buffer.assign (channels * (size_t) totalSize, 0.0f);
    readPos.assign (channels, 0);
    writePos.assign (channels, 0);
    written.assign (channels, 0);
}

void StereoDelay::Line::setDelay (float newDelayInSamples)
{
    const auto upperLimit = (float) getMaximumDelayInSamples();
    jassert (juce::isPositiveAndNotGreaterThan (newDelayInSamples, upperLimit));

    delay = juce::jlimit (0.0f, upperLimit, newDelayInSamples);
    delayInt = (int) std::floor (delay);
    delayFrac = delay - (float) delayInt;
}

void StereoDelay::Line::reset()
{
    for (size_t ch = 0; ch < written.size(); ++ch)
    {
        auto* samples = buffer.data() + ch * (size_t) totalSize;
        const auto count = written[ch];

        if (count >= totalSize)
        {
            std::fill (samples, samples + totalSize, 0.0f);
        }
        else if (count > 0)
        {
            // The write position moves down: the slots written since the last
            // clear are the `count` above it, wrapping past the end.
            const auto start = writePos[ch] + 1 == totalSize ? 0 : writePos[ch] + 1;
            const auto firstSpan = juce::jmin (count, totalSize - start);
            std::fill (samples + start, samples + start + firstSpan, 0.0f);
            std::fill (samples, samples + (count - firstSpan), 0.0f);
        }

        readPos[ch] = 0;
        writePos[ch] = 0;
        written[ch] = 0;
    }
}

//==============================================================================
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

    // Each line feeds one side: one channel each is all it needs, and all a
    // reset has to look at.
    auto oneChannel = spec;
    oneChannel.numChannels = 1;
    delayL.prepare (oneChannel);
    delayR.prepare (oneChannel);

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
