#include "core/OutsideText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{
bool isContinuation (unsigned char b) noexcept { return b >= 0x80 && b <= 0xbf; }

// JUCE's idea of white space before a document: the blank and tab to carriage return.
bool isXmlSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// A stored state or preset holds fewer than a hundred elements and two hundred
// attributes. Far more is refused: JUCE's parser recurses once per level of
// nesting, about 330 bytes of stack a level, and nesting cannot go deeper than
// the number of "<"; a value tree writes its attributes back in time that grows
// with the square of their number, and each needs an "=".
constexpr size_t maxMarkupCount = 2048;

bool holdsTooMuchMarkup (const char* text, size_t numBytes)
{
    return (size_t) std::count (text, text + numBytes, '<') > maxMarkupCount
        || (size_t) std::count (text, text + numBytes, '=') > maxMarkupCount;
}

// JUCE's document type handling can recurse for ever on an entity that names
// itself; nothing this product writes has one.
bool holdsDocumentType (const char* text, size_t numBytes)
{
    return std::string_view (text, numBytes).find ("<!DOCTYPE") != std::string_view::npos;
}

bool holdsInstructionAfterDeclaration (const char* text, size_t numBytes)
{
    size_t start = 0;
    while (start < numBytes && isXmlSpace (text[start]))
        ++start;

    auto rest = std::string_view (text, numBytes).substr (start);

    if (rest.substr (0, 5) == "<?xml")
    {
        const auto end = rest.find ("?>");
        if (end == std::string_view::npos)
            return true;

        rest = rest.substr (end + 2);
    }

    return rest.find ("<?") != std::string_view::npos;
}

bool repeatsAnAttribute (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    std::vector<const void*> names;

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        if (element->isTextElement())
            continue;

        // Names as the value tree will hold them, one pooled pointer each.
        juce::NamedValueSet attributes;
        attributes.setFromXmlAttributes (*element);

        names.clear();
        for (int i = 0; i < attributes.size(); ++i)
            names.push_back (attributes.getName (i).getCharPointer().getAddress());

        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;

        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }

    return false;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// UTF-16 after its byte-order mark, up to the first 0 unit, as UTF-8; nothing
// for a surrogate without its partner. A last odd byte counts as a unit with a
// zero byte added, as JUCE reads it.
std::optional<std::string> utf16ToUtf8 (const unsigned char* data, size_t numBytes)
{
    const bool bigEndian = data[0] == 0xfe;
    const auto unitAt = [&] (size_t index) -> juce::uint32
    {
        const size_t at = 2 + 2 * index;
        const juce::uint32 first = data[at];
        const juce::uint32 second = at + 1 < numBytes ? data[at + 1] : 0;
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };

    const size_t numUnits = (numBytes - 1) / 2;
    std::string out;

    for (size_t i = 0; i < numUnits; ++i)
    {
        auto c = unitAt (i);

        if (c == 0)
            break;

        if (c >= 0xd800 && c <= 0xdbff)
        {
            const auto low = i + 1 < numUnits ? unitAt (i + 1) : 0;
            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;

            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        }
        else if (c >= 0xdc00 && c <= 0xdfff)
        {
            return std::nullopt;
        }

        appendUtf8 (out, c);
    }

    return out;
}
} // namespace

bool OutsideText::isValidUtf8 (const char* data, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto lead = bytes[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0) low = 0xa0;  // overlong
            if (lead == 0xed) high = 0x9f; // surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0) low = 0x90;  // overlong
            if (lead == 0xf4) high = 0x8f; // past U+10FFFF
        }
        else
        {
            return false; // a continuation byte, an overlong lead, or past U+10FFFF
        }

        if (numBytes - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;

        for (size_t k = 2; k < length; ++k)
            if (! isContinuation (bytes[i + k]))
                return false;

        i += length;
    }

    return true;
}

std::optional<juce::String> OutsideText::toString (const char* data, size_t numBytes)
{
    if (numBytes > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (data, numBytes))
        return std::nullopt;

    return juce::String::fromUTF8 (data, (int) numBytes);
}

std::unique_ptr<juce::XmlElement> OutsideText::parseXml (const char* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return nullptr;

    if (const auto* nul = static_cast<const char*> (std::memchr (data, 0, numBytes)))
        numBytes = (size_t) (nul - data);

    const auto text = toString (data, numBytes);
    if (! text.has_value()
        || holdsInstructionAfterDeclaration (data, numBytes)
        || holdsDocumentType (data, numBytes)
        || holdsTooMuchMarkup (data, numBytes))
        return nullptr;

    auto xml = juce::parseXML (*text);
    if (xml != nullptr && repeatsAnAttribute (*xml))
        return nullptr;

    return xml;
}

std::unique_ptr<juce::XmlElement> OutsideText::parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return nullptr;

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    auto numBytes = block.getSize();

    if (numBytes > 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
    {
        const auto text = utf16ToUtf8 (bytes, numBytes);
        return text.has_value() ? parseXml (text->data(), text->size()) : nullptr;
    }

    if (numBytes > 2 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    return parseXml (reinterpret_cast<const char*> (bytes), numBytes);
}

juce::String OutsideText::withBoundedExponent (const juce::String& number)
{
    // Where JUCE's reading finds the exponent: blanks, a sign, digits with at
    // most one point, then "e" or "E", a sign and the exponent's digits.
    auto p = number.getCharPointer();
    p.incrementToEndOfWhitespace();

    if (*p == '+' || *p == '-')
        ++p;

    bool point = false;
    while (p.isDigit() || (*p == '.' && ! point))
    {
        if (*p == '.')
            point = true;

        ++p;
    }

    if (*p != 'e' && *p != 'E')
        return number;

    ++p;
    if (*p == '+' || *p == '-')
        ++p;

    const auto digitsStart = p;
    while (*p == '0')
        ++p;

    int significant = 0;
    auto digitsEnd = p;
    while (digitsEnd.isDigit())
    {
        ++digitsEnd;
        ++significant;
    }

    if (significant <= 4)
        return number;

    const auto* text = number.getCharPointer().getAddress();
    return juce::String (juce::CharPointer_UTF8 (text), digitsStart)
         + "9999"
         + juce::String (digitsEnd);
}
