#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Turns a stored parameter state (a host's block or a preset file) back into
// the tree that AudioProcessorValueTreeState::replaceState takes.
struct ParameterState
{
    // The stored root tag is matched without regard to letter case; the tree
    // returned always has the state's type, so later saves write the usual
    // tag again. A "value" of "nan" would pass the parameters' range clamp and
    // reach the chain as NaN, so it is dropped: that parameter takes its
    // default, as one whose child holds no value does. Each parameter's child
    // holds its value as the number JUCE reads from the stored text, and a
    // parameter the state leaves out gets a child with its default, as JUCE
    // gives it, so that what a save writes does not hang on which values
    // move later.
    static juce::ValueTree fromXml (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters);

    // The element in a host's block as AudioProcessor::copyXmlToBinary frames
    // it (magic, positive length, text read no further than the data
    // reaches); null for a block that fails a test, or whose text is refused
    // as outside text that is not XML.
    static std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes);

    // The same, and null too for an element that does not fit when written back.
    static std::unique_ptr<juce::XmlElement> readBlock (const void* data, int sizeInBytes,
                                                        const juce::AudioProcessorValueTreeState& parameters);

    // Whether the state, once loaded, is written back within what
    // OutsideText::parseXml reads: as a host's block, and inside a preset file
    // under any name a file can have, whatever values the parameters take in
    // between. The tree that loading gives is written as each save writes it,
    // every parameter's value as wide as a number is written, and the reader
    // is asked. What fits is saved and loaded again for good.
    static bool fitsWhenWrittenBack (const juce::XmlElement& state,
                                     const juce::AudioProcessorValueTreeState& parameters);

    // The most characters JUCE writes for a parameter's value (a float held
    // as a double): a sign, "0.", and twenty decimals below 1e-4.
    static constexpr int widestValueText = 23;

    // What the saves write of a state: as getStateInformation writes it, and
    // as savePreset writes it under the names a file can have that take the
    // most bytes (a quote is six once escaped) and the most "=", since no one
    // name is both.
    struct SavedTexts
    {
        juce::MemoryBlock block, presetWithMostBytes, presetWithMostEquals;
    };

    static SavedTexts savedTexts (std::unique_ptr<juce::XmlElement> state);

    // A preset file's document: the state under a root with the preset's name.
    static juce::XmlElement presetDocument (const juce::String& name, std::unique_ptr<juce::XmlElement> state);
};
