/*
 * Builds a VST3 ProcessData over four owned float channels: 0 and 1 form the stereo input bus, 2
 * and 3 the stereo output, wired through a pointer array whose first two entries serve the input
 * and last two the output. The checks read only the output channels, except holds, which compares
 * all four with the canary values fill wrote.
 */
#include "tests/support/HostBlock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

HostBlock::HostBlock (Steinberg::int32 numSamples, double sampleRate)
{
    // At least one sample is allocated even for a numSamples of 0 or less, while data.numSamples
    // keeps the value passed.
    const auto size = (size_t) std::max (numSamples, 1);
    for (size_t c = 0; c < channels.size(); ++c)
    {
        channels[c].assign (size, 0.0f);
        pointers[c] = channels[c].data();
    }

    // Both inputs get the same sine: at 48000 Hz sample 0 is 0 and sample 27, near a quarter
    // period, is close to the 0.25 peak.
    for (size_t i = 0; i < size; ++i)
        channels[0][i] = channels[1][i] = 0.25f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * (double) i / sampleRate);

    input.numChannels = output.numChannels = 2;
    input.channelBuffers32 = pointers.data();
    // The output bus starts at the third pointer, so input and output buffers never alias.
    output.channelBuffers32 = pointers.data() + 2;

    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
}

void HostBlock::fill (float inputValue, float outputValue)
{
    for (size_t c = 0; c < channels.size(); ++c)
        std::fill (channels[c].begin(), channels[c].end(), c < 2 ? inputValue : outputValue);
}

bool HostBlock::holds (float inputValue, float outputValue) const
{
    for (size_t c = 0; c < channels.size(); ++c)
        for (auto sample : channels[c])
            if (! juce::exactlyEqual (sample, c < 2 ? inputValue : outputValue))
                return false;
    return true;
}

bool HostBlock::outputIsFinite() const
{
    return std::all_of (channels.begin() + 2, channels.end(), [] (const auto& channel)
                        { return std::all_of (channel.begin(), channel.end(), [] (float s) { return std::isfinite (s); }); });
}

bool HostBlock::outputIsSilent() const
{
    return std::all_of (channels.begin() + 2, channels.end(), [] (const auto& channel)
                        { return std::all_of (channel.begin(), channel.end(), [] (float s) { return juce::exactlyEqual (s, 0.0f); }); });
}

double HostBlock::outputRms() const
{
    double sum = 0.0;
    for (size_t c = 2; c < channels.size(); ++c)
        for (auto sample : channels[c])
            sum += (double) sample * sample;
    // One mean square over both output channels together: two channels of 4 samples all at 0.5
    // give sqrt (8 * 0.25 / 8) = 0.5.
    return std::sqrt (sum / (double) (2 * channels[2].size()));
}
