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

    // What parseXml reads at most; a stored parameter state is held to less,
    // so that what the product writes back always fits (see ParameterState).
    static constexpr size_t maxTextBytes = 1 << 18;
    static constexpr size_t maxMarkupCount = 2048;
    static constexpr int maxDepth = 32;

    // Parses a document whose text ends at its first NUL byte, as JUCE reads a
    // text. Gives null, as for text that is not XML, when the text
    // - is not strict UTF-8;
    // - holds "<?" after its XML declaration (JUCE's parser can loop for ever
    //   on a processing instruction inside an element);
    // - holds a document type (an entity naming itself overflows the stack);
    // - holds "&#" that does not begin a whole character reference to a
    //   character other than NUL (JUCE reads past the text's end on "&#x" at
    //   its end, and makes text that is not UTF-8 of a surrogate), or "&<"
    //   (JUCE reads an unknown entity again as markup). A comment or CDATA
    //   section holding either is refused too;
    // - is longer than maxTextBytes or holds more than maxMarkupCount "<" or
    //   "=" (deep nesting overflows the stack, and many attributes take
    //   minutes to save again);
    // - nests elements more than maxDepth levels deep (the root is level 1);
    // - has an attribute named "base64:..." that isBoundedBase64 refuses (a
    //   value tree reads it as binary data, the check for repeats too);
    // - has an element that repeats an attribute (which XML does not allow:
    //   JUCE would play the first and save the last).
    // Nothing this product writes comes near any of these.
    static std::unique_ptr<juce::XmlElement> parseXml (const char* data, size_t numBytes);

    // Of parseXml's checks, the length and the count of "<" and "=".
    static bool fitsTheBounds (const char* data, size_t numBytes);

    // The same for a file, read only when it is a regular file no longer than
    // maxTextBytes and a UTF-8 byte-order mark (see BoundedFile): a longer one
    // is refused even when its text, decoded from UTF-16 or cut at a NUL,
    // would fit. A UTF-8 byte-order mark is skipped and a UTF-16
    // file with its mark is decoded, up to its first 0 unit and with a last
    // odd byte read as a unit with a 0 byte added, as XmlDocument reads one.
    // Unlike XmlDocument, surrogate pairs are joined into one character, and
    // a surrogate without its partner refuses the file; so does a big-endian
    // file whose odd last byte is 0xD8 to 0xDF, which XmlDocument reads on
    // with that unit as a character that is not valid.
    static std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

    // A number's text as JUCE's number reading will meet it. JUCE sums an
    // exponent's digits in an int, which overflows from ten digits on (leading
    // zeros aside); such an exponent is written as the smallest one that reads
    // the same: 310 for a positive one (an infinity whatever the digits before
    // it), and for a negative one the count of those digits plus 309 (zero,
    // however many digits the exponent has to make up for). Any other text
    // comes back as it is.
    static juce::String withBoundedExponent (const juce::String& number);

    // A whole number's text as JUCE's integer reading (atoi, whose result is
    // undefined beyond an int) will meet it: past the int range it is written
    // as the nearest end of that range. Any other text comes back as it is.
    static juce::String withBoundedInteger (const juce::String& number);

    // Whether MemoryBlock::fromBase64Encoding takes the text without an
    // allocation its length does not bound: it sizes the block by the number
    // before the first "." (atoi; a negative one becomes a size near 2^64)
    // before it decodes a character, so that number must be neither negative
    // nor more bytes than the characters after the "." fill at 6 bits each,
    // as JUCE's own encoding never is.
    static bool isBoundedBase64 (const juce::String& text);

    // What a host's typed text means to a float or a bool parameter: JUCE's
    // default reading of the bounded text; a text that reads as no number
    // ("nan") counts as one that is not a number at all, 0.
    static float readTypedFloat (const juce::String& text);
    static bool readTypedBool (const juce::String& text);
};
