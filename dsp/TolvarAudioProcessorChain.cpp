// TolvarAudioProcessor's audio-thread half: processBlock and its stages.
#include "core/TolvarAudioProcessor.h"

void TolvarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    juce::ignoreUnused (buffer);
}
