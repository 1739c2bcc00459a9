#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Turns a stored parameter state (a host's block or a preset file) back into
// the tree that AudioProcessorValueTreeState::replaceState takes.
struct ParameterState
{
    // The stored root tag is matched without regard to letter case; the tree
    // returned always has `type`, so later saves write the usual tag again.
    // A "value" of "nan" would pass the parameters' range clamp and reach the
    // chain as NaN, so it is dropped: that parameter takes its default, as one
    // the stored state leaves out does.
    static juce::ValueTree fromXml (const juce::XmlElement& xml, const juce::Identifier& type);

    // The element in a host's block as AudioProcessor::copyXmlToBinary frames
    // it (magic, positive length, text read no further than the data
    // reaches); null for a block that fails a test, whose text is refused as
    // outside text that is not XML, or whose element does not fit.
    static std::unique_ptr<juce::XmlElement> readBlock (const void* data, int sizeInBytes,
                                                        const juce::AudioProcessorValueTreeState& parameters);

    // Whether the state, once loaded, is written back within what
    // OutsideText::parseXml reads: as a host's block, and inside a preset file
    // under any name a file can have. The tree that loading leaves is built
    // and written as each save writes it, and the reader is asked. What fits
    // is saved and loaded again for good: a load of the saved tree gives the
    // same tree.
    static bool fitsWhenWrittenBack (const juce::XmlElement& state,
                                     const juce::AudioProcessorValueTreeState& parameters);

    // A preset file's document: the state under a root with the preset's name.
    static juce::XmlElement presetDocument (const juce::String& name, std::unique_ptr<juce::XmlElement> state);
};
