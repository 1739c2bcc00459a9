#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <array>
#include <vector>

// One block as a host hands it to IAudioProcessor::process: a stereo input
// holding a steady 440 Hz sine at 0.25 and a stereo output, in buffers of the
// test's own. data may be bent at will before it is passed.
class HostBlock
{
public:
    explicit HostBlock (Steinberg::int32 numSamples, double sampleRate = 48000.0);

    HostBlock (const HostBlock&) = delete;
    HostBlock& operator= (const HostBlock&) = delete;

    void fill (float inputValue, float outputValue);   // canaries in place of the sine
    bool holds (float inputValue, float outputValue) const;

    bool outputIsFinite() const;
    bool outputIsSilent() const;
    double outputRms() const;

    Steinberg::Vst::ProcessData data;

private:
    std::array<std::vector<float>, 4> channels; // two inputs, then two outputs
    std::array<float*, 4> pointers {};
    Steinberg::Vst::AudioBusBuffers input, output;
};
