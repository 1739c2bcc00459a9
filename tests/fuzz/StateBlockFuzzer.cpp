// The host's state block: any bytes a host or a project file hands to
// setStateInformation on a prepared processor.
#include "core/ParameterState.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& env = FuzzEnvironment::get();
    auto& processor = env.processor;
    env.restoreDefaults();

    // The round-trip check answers as the reader answers what a load then a save writes.
    if (const auto parsed = ParameterState::parseBlock (data, (int) size))
        env.requireCheckAgreesWithSave (*parsed);

    const bool accepted = ParameterState::readBlock (data, (int) size, processor.apvts) != nullptr;
    processor.setStateInformation (data, (int) size);
    const auto loaded = env.parameterValues();

    // What the host stores next must be taken again and bring back what plays now.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (accepted && ParameterState::readBlock (saved.getData(), (int) saved.getSize(), processor.apvts) == nullptr)
        FuzzEnvironment::fail ("a state that loaded was saved as one that does not");

    env.restoreDefaults();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    env.requireSameValues (loaded, env.parameterValues(), "state saved after a load");

    // The chain runs on whatever the state set.
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 64);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, std::sin (0.1f * (float) i));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return 0;
}
