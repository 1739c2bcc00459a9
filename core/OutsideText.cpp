#include "core/OutsideText.h"

#include "core/BoundedFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>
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
bool holdsTooMuchMarkup (const char* text, size_t numBytes)
{
    return (size_t) std::count (text, text + numBytes, '<') > OutsideText::maxMarkupCount
        || (size_t) std::count (text, text + numBytes, '=') > OutsideText::maxMarkupCount;
}

// "&#" must begin a reference JUCE reads whole: at most 8 hex or 12 decimal
// digits and a ";", naming a character that UTF-8 can hold. "&<" is an
// unknown entity that JUCE would parse again as markup, up to the next ";".
bool holdsUnsafeReference (const char* text, size_t numBytes)
{
    const auto isDigit = [] (char c, bool hex) { return (c >= '0' && c <= '9') || (hex && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c) >= 0); };

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (text[i] != '&' || i + 1 == numBytes)
            continue;

        if (text[i + 1] == '<')
            return true;

        if (text[i + 1] != '#')
            continue;

        size_t at = i + 2;
        const bool hex = at < numBytes && (text[at] == 'x' || text[at] == 'X');
        if (hex)
            ++at;

        const size_t digitsStart = at;
        juce::uint64 code = 0;
        while (at < numBytes && isDigit (text[at], hex) && at - digitsStart < (hex ? 8u : 12u))
        {
            code = code * (hex ? 16u : 10u) + (juce::uint64) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[at]);
            ++at;
        }

        if (at == digitsStart || at == numBytes || text[at] != ';'
            || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return true;

        i = at;
    }

    return false;
}

bool nestsTooDeep (const juce::XmlElement& root)
{
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, level] = pending.back();
        pending.pop_back();

        if (level > OutsideText::maxDepth)
            return true;

        for (const auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, level + 1);
    }

    return false;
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

// A value tree reads an attribute named "base64:..." as binary data (see
// OutsideText::isBoundedBase64), the duplicate check below included.
bool holdsUnboundedBase64 (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (element->getAttributeName (i).startsWith ("base64:") && ! OutsideText::isBoundedBase64 (element->getAttributeValue (i)))
                return true;

        for (const auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.push_back (child);
    }

    return false;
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

bool OutsideText::fitsTheBounds (const char* data, size_t numBytes)
{
    return numBytes <= maxTextBytes && ! holdsTooMuchMarkup (data, numBytes);
}

std::unique_ptr<juce::XmlElement> OutsideText::parseXml (const char* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return nullptr;

    if (const auto* nul = static_cast<const char*> (std::memchr (data, 0, numBytes)))
        numBytes = (size_t) (nul - data);

    if (! fitsTheBounds (data, numBytes))
        return nullptr;

    const auto text = toString (data, numBytes);
    if (! text.has_value()
        || holdsInstructionAfterDeclaration (data, numBytes)
        || holdsDocumentType (data, numBytes)
        || holdsUnsafeReference (data, numBytes))
        return nullptr;

    auto xml = juce::parseXML (*text);
    if (xml != nullptr && (nestsTooDeep (*xml) || holdsUnboundedBase64 (*xml) || repeatsAnAttribute (*xml)))
        return nullptr;

    return xml;
}

std::unique_ptr<juce::XmlElement> OutsideText::parseXmlFile (const juce::File& file)
{
    // The longest text parseXml takes, with room for a UTF-8 byte-order mark:
    // nothing longer can parse, so nothing more is read.
    const auto block = BoundedFile::read (file, maxTextBytes + 3);
    if (! block.has_value())
        return nullptr;

    const auto* bytes = static_cast<const unsigned char*> (block->getData());
    auto numBytes = block->getSize();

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
    size_t mantissaDigits = 0;
    while (p.isDigit() || (*p == '.' && ! point))
    {
        if (*p == '.')
            point = true;
        else
            ++mantissaDigits;

        ++p;
    }

    // Without a digit before it JUCE reads no exponent.
    if (mantissaDigits == 0 || (*p != 'e' && *p != 'E'))
        return number;

    ++p;
    const bool negative = *p == '-';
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

    if (significant <= 9)
        return number;

    // JUCE adds one to the exponent per digit before the point past its
    // eighteenth, then reads a sum above 309 as an infinity and one below -308
    // as zero: the mantissa's digit count bounds what a negative exponent can
    // be made up for.
    const auto bound = negative ? (juce::uint64) mantissaDigits + 309 : (juce::uint64) 310;

    const auto* text = number.getCharPointer().getAddress();
    return juce::String (juce::CharPointer_UTF8 (text), digitsStart)
         + juce::String (bound)
         + juce::String (digitsEnd);
}

bool OutsideText::isBoundedBase64 (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    if (dot < 0)
        return true;

    const auto size = withBoundedInteger (text.substring (0, dot)).getIntValue();
    const auto numChars = (juce::int64) text.length() - dot - 1;
    return size >= 0 && (juce::int64) size * 8 <= numChars * 6;
}

juce::String OutsideText::withBoundedInteger (const juce::String& number)
{
    // atoi's reading: blanks, a sign, then digits.
    auto p = number.getCharPointer();
    p.incrementToEndOfWhitespace();

    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;

    const auto digitsStart = p;
    juce::uint64 value = 0;
    auto digitsEnd = p;
    while (digitsEnd.isDigit())
    {
        value = juce::jmin (value * 10 + (juce::uint64) (*digitsEnd - '0'), (juce::uint64) 1 << 40);
        ++digitsEnd;
    }

    const auto limit = negative ? (juce::uint64) 1 << 31 : ((juce::uint64) 1 << 31) - 1;
    if (value <= limit)
        return number;

    const auto* text = number.getCharPointer().getAddress();
    return juce::String (juce::CharPointer_UTF8 (text), digitsStart)
         + juce::String (limit)
         + juce::String (digitsEnd);
}

float OutsideText::readTypedFloat (const juce::String& text)
{
    const auto value = withBoundedExponent (text).getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

bool OutsideText::readTypedBool (const juce::String& text)
{
    // JUCE's default for a bool: its words first, then any whole number but 0.
    static const juce::StringArray onWords { TRANS ("on"), TRANS ("yes"), TRANS ("true") };
    static const juce::StringArray offWords { TRANS ("off"), TRANS ("no"), TRANS ("false") };

    const auto lowercase = text.toLowerCase();
    if (onWords.contains (lowercase))
        return true;
    if (offWords.contains (lowercase))
        return false;

    return withBoundedInteger (text).getIntValue() != 0;
}
