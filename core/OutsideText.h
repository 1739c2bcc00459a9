#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

// The one gate for text that comes from outside: a host's state block, a
// preset file, a file name read from the disk, a command from the page.
// juce::String and juce::XmlDocument take valid UTF-8 for granted and overrun
// their buffers on anything else, so bytes are checked here first.
struct OutsideText
{
    // Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF,
    // no cut-off sequence and no NUL byte.
    static bool isValidUtf8 (const char* data, size_t numBytes) noexcept;

    // The bytes as a String, or nothing when they are not strict UTF-8.
    static std::optional<juce::String> toString (const char* data, size_t numBytes);

    // Parses a document whose text ends at its first NUL byte, as JUCE reads a
    // text. Gives null, as for text that is not XML, when the text
    // - is not strict UTF-8;
    // - holds "<?" after its XML declaration (JUCE's parser can loop for ever
    //   on a processing instruction inside an element);
    // - holds a document type (an entity naming itself overflows the stack);
    // - holds more than 2048 "<" or "=" (deep nesting overflows the stack,
    //   and many attributes take minutes to save again);
    // - has an element that repeats an attribute (which XML does not allow:
    //   JUCE would play the first and save the last).
    // Nothing this product writes comes near any of these.
    static std::unique_ptr<juce::XmlElement> parseXml (const char* data, size_t numBytes);

    // The same for a file, read as XmlDocument reads one: a UTF-8 byte-order
    // mark is skipped and a UTF-16 file with its mark is decoded.
    static std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

    // A number's text as JUCE's number reading will meet it, with an exponent
    // of more than four digits written as 9999: JUCE sums exponent digits in an
    // int, which overflows, while beyond four digits every exponent already
    // means the same (an infinity, or zero). Any other text comes back as it is.
    static juce::String withBoundedExponent (const juce::String& number);
};
