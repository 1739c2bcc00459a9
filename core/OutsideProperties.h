#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What JUCE's PropertiesFile makes of a settings file in its XML format,
// worked out without the steps of JUCE's own that fail on outside text: its
// reader writes a value held as elements again on one line, and that writer
// passes a null line break to strlen for an element that follows text and
// holds an element; its writer parses each value as XML, with a parser that
// reads past the end of some text.
struct OutsideProperties
{
    // The values JUCE's reader takes from a document that OutsideText::parseXml
    // gave, in its order and with its matching of key names; nothing when that
    // reading would crash.
    static std::optional<juce::StringPairArray> read (const juce::XmlElement& document, bool ignoreCaseOfKeys);

    // The text JUCE's writer saves for the values; nothing when its parsing
    // of a value could read out of bounds.
    static std::optional<juce::String> write (const juce::StringPairArray& values);

    // Whether the values, saved by JUCE, read back exactly as they are (keys,
    // their order and values), within what OutsideText::parseXml reads.
    static bool readBackUnchanged (const juce::StringPairArray& values);

    // The values of a file that OutsideText::parseXmlFile reads, when JUCE's
    // reader takes them without fault and they read back unchanged once JUCE
    // writes them again; nothing for anything else.
    static std::optional<juce::StringPairArray> readFile (const juce::File& file, bool ignoreCaseOfKeys);
};
