/*
 * Tests the text layer of OutsideText in three stages: byte-level UTF-8 checks and conversion, XML
 * parsing of in-memory text, and parsing of files that may start with a byte order mark. Each test
 * walks a table of named cases and tags every check with the case name, so a failure points at its
 * row. For parsed text only the root's tag or one attribute is compared, and a refusal shows up as
 * a null result. The two helpers build inputs whose counted characters land exactly on a limit or
 * one past it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/OutsideText.h"
#include "tests/support/TestHome.h"

using namespace std::string_literals;

namespace
{
// Joins text to itself times times. A count of zero or less gives an empty string, because the
// loop never runs.
std::string repeat (const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// " v0='' v1='' ..."
std::string attributes (int count)
{
    // Each attribute adds exactly one "=", so attributes (2048) holds 2048 of them. The numbered
    // names keep the attributes distinct, so the duplicate-attribute refusal never fires in these
    // cases.
    std::string all;
    for (int i = 0; i < count; ++i)
        all += " v" + std::to_string (i) + "=''";
    return all;
}
} // namespace

// Both calls run on every row, so toString yields a value exactly when isValidUtf8 accepts the
// same bytes.
TEST (OutsideText, AcceptsOnlyStrictUtf8)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool valid;
    };

    // The NUL row uses the s suffix so the embedded zero stays inside size(). A plain char literal
    // would end at it and test only "a".
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII", "Bass 1", true },
        { "two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", true },
        { "first and last in two bytes", "\xC2\x80\xDF\xBF", true },
        { "first and last in three bytes", "\xE0\xA0\x80\xEF\xBF\xBF", true },
        { "first in four bytes", "\xF0\x90\x80\x80", true },
        { "last before the surrogates", "\xED\x9F\xBF", true },
        { "first after the surrogates", "\xEE\x80\x80", true },
        { "U+10FFFF", "\xF4\x8F\xBF\xBF", true },
        { "overlong slash in two bytes", "\xC0\xAF", false },
        { "overlong in two bytes", "\xC1\xBF", false },
        { "overlong in three bytes", "\xE0\x80\xAF", false },
        { "overlong in four bytes", "\xF0\x80\x80\xAF", false },
        { "high surrogate", "\xED\xA0\x80", false },
        { "low surrogate", "\xED\xBF\xBF", false },
        { "past U+10FFFF", "\xF4\x90\x80\x80", false },
        { "lead byte past U+10FFFF", "\xF5\x80\x80\x80", false },
        { "byte FF", "a\xFF", false },
        { "cut after the lead byte", "\xC3", false },
        { "cut inside three bytes", "\xE2\x82", false },
        { "cut inside four bytes", "x\xF0\x9F\x8E", false },
        { "lone continuation byte", "\x80", false },
        { "lead followed by ASCII", "\xE0" "et", false },
        { "lead followed by a lead", "\xC3\xC3", false },
        { "ASCII as the third byte", "\xE2\x82" "a", false },
        { "a lead as the third byte", "\xE2\x82\xC3", false },
        { "ASCII as the fourth byte", "\xF0\x9F\x8E" "a", false },
        { "NUL inside", "a\0b"s, false },
    };

    for (const auto& c : cases)
    {
        // The explicit length lets bytes after a NUL reach the check, which is why "a\0b" can be
        // refused.
        EXPECT_EQ (OutsideText::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.what;
        EXPECT_EQ (OutsideText::toString (c.bytes.data(), c.bytes.size()).has_value(), c.valid) << c.what;
    }

    // The length 6 covers the three-byte lead character plus the three ASCII bytes " ok". The
    // result must equal JUCE's own UTF-8 decoding of the same bytes.
    EXPECT_EQ (*OutsideText::toString ("\xE2\x9C\x93 ok", 6), juce::String (juce::CharPointer_UTF8 ("\xE2\x9C\x93 ok")));
}

TEST (OutsideText, ParsesDocumentsAsJuceDoesButRefusesWhatItCannotReadSafely)
{
    // Prepended to several cases, so acceptance does not depend on the declaration being absent.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    struct Case
    {
        const char* what;
        std::string text;
        const char* rootTag; // nullptr: refused
    };

    // Worked limits: "<a>" + 2046 × "<b/>" + "</a>" holds 1 + 2046 + 1 = 2048 "<", the most
    // accepted, and 2047 copies give 2049 and a refusal. Thirty-one "<b>" plus "<c/>" nest 32
    // levels. "<a>" + (maxTextBytes − 7) bytes + "</a>" is 3 + maxTextBytes − 7 + 4 = maxTextBytes
    // in all. In the NUL row, the invalid byte after the NUL must never be read.
    const Case cases[] = {
        { "a state as it is saved", declaration + " <PARAMETERS><PARAM id=\"gain\" value=\"1.0\"/></PARAMETERS>", "PARAMETERS" },
        { "a preset as it is saved", declaration + "\r\n\r\n<Preset name=\"a &lt;? b\" version=\"1\">\r\n  <PARAMETERS/>\r\n</Preset>\r\n", "Preset" },
        { "no declaration", "<a/>", "a" },
        { "white space before the declaration", " \t\r\n" + declaration + "<a/>", "a" },
        { "the text ends at its first NUL", "<a/>\0\xFF<?\?>"s, "a" },
        { "the same attribute on two elements", "<a id=\"1\"><b id=\"2\"/></a>", "a" },
        { "no element", "just text", nullptr },
        { "invalid UTF-8 in an attribute", "<a v=\"\xC0\xAF\"/>", nullptr },
        { "an instruction after the declaration", declaration + "<?pi?><a/>", nullptr },
        { "an instruction inside the root", "<a><?pi?>text</a>", nullptr },
        { "a declaration that never ends", "<?xml version=\"1.0\"<a/>", nullptr },
        { "an attribute twice", "<a id=\"1\" id=\"1\"/>", nullptr },
        { "a document type", "<!DOCTYPE a><a/>", nullptr },
        { "2048 \"<\" in all", "<a>" + repeat ("<b/>", 2046) + "</a>", "a" },
        { "2049 \"<\" in all", "<a>" + repeat ("<b/>", 2047) + "</a>", nullptr },
        { "2048 \"=\" in all", "<a" + attributes (2048) + "/>", "a" },
        { "2049 \"=\" in all", "<a" + attributes (2049) + "/>", nullptr },
        { "binary data its characters fill", "<a base64:v=\"3.AAAA\"><b base64:w=\"AAAA\"/></a>", "a" },
        { "binary data of a negative size", "<a><b base64:v=\"-1.\"/></a>", nullptr },
        { "binary data a byte past what its characters fill", "<a base64:v=\"4.AAAA\"/>", nullptr },
        { "binary data of a size past an int", "<a base64:v=\"-4294967295.AAAA\"/>", nullptr },
        { "an attribute twice, deeper down", "<a><b><c v=\"1\" w=\"2\" v=\"3\"/></b></a>", nullptr },
        { "whole character references", "<a v=\"&#x1F3B9;&#X41;&#233;&#000000000065;&#x0000004A;&AMP;\">&#x10FFFF;&lt;&amp;</a>", "a" },
        { "references next to the surrogates", "<a v=\"&#xD7FF;&#xE000;\">&#55295;&#57344;</a>", "a" },
        { "a hex reference at the text's end", "<a>&#x", nullptr },
        { "a hex reference with digits at the text's end", "<a>&#x4A", nullptr },
        { "a hex reference at an attribute's end", "<a v=\"&#x", nullptr },
        { "a decimal reference at the text's end", "<a>&#12", nullptr },
        { "a reference without digits", "<a>&#x;</a>", nullptr },
        { "a reference cut by markup", "<a>&#x4<b/></a>", nullptr },
        { "nine hex digits", "<a>&#x000000041;</a>", nullptr },
        { "thirteen decimal digits", "<a>&#0000000000065;</a>", nullptr },
        { "a reference to NUL", "<a>&#0;</a>", nullptr },
        { "a reference to the first surrogate", "<a v=\"&#xD800;\"/>", nullptr },
        { "a reference to the last surrogate", "<a v=\"&#xDFFF;\"/>", nullptr },
        { "a decimal reference to the last surrogate", "<a>&#57343;</a>", nullptr },
        { "a reference past U+10FFFF", "<a v=\"&#x110000;\"/>", nullptr },
        { "a reference past an int", "<a v=\"&#4294967361;\"/>", nullptr },
        { "an unknown entity read again as markup", "<a>&<b>&#x;</a>", nullptr },
        { "an unknown entity that makes markup of text", "<a v=\"1\">&<b c=\"2\"/>;</a>", nullptr },
        { "an unknown entity before a whole reference", "<PARAMETERS>&<b>&#x41;</PARAMETERS>", nullptr },
        { "an unknown entity as text", "<a>&b;</a>", "a" },
        { "32 levels", repeat ("<b>", 31) + "<c/>" + repeat ("</b>", 31), "b" },
        { "33 levels", repeat ("<b>", 32) + "<c/>" + repeat ("</b>", 32), nullptr },
        { "32 levels with text in the deepest", repeat ("<b>", 32) + "text" + repeat ("</b>", 32), "b" },
        { "text as long as it may be", "<a>" + std::string (OutsideText::maxTextBytes - 7, 'x') + "</a>", "a" },
        { "text one byte longer", "<a>" + std::string (OutsideText::maxTextBytes - 6, 'x') + "</a>", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The length comes from size(), not from a NUL search, so each case's embedded NULs are
        // part of what parseXml is given.
        const auto xml = OutsideText::parseXml (c.text.data(), c.text.size());

        // A refusal is mapped to "(refused)" on both sides, so one string comparison covers both
        // outcomes and the failure message shows the tag.
        EXPECT_EQ (xml != nullptr ? xml->getTagName() : juce::String ("(refused)"),
                   juce::String (c.rootTag != nullptr ? c.rootTag : "(refused)"));
    }

    // A reference is read no further than the text's end, whatever follows it
    // in memory: JUCE stops at the root's end, so only this check refuses it.
    const std::string cut = "<a/>&#x41;";
    // The closing ";" still sits in memory right after the given length. Accepting the text would
    // therefore mean the reference was read past the length.
    EXPECT_EQ (OutsideText::parseXml (cut.data(), cut.size() - 1), nullptr);
}

TEST (OutsideText, ReadsFilesWithTheirByteOrderMarks)
{
    // Writes the byte order mark, then each UTF-16 code unit as two bytes in the chosen order. A
    // character above U+FFFF is already two units in a u"" literal, so a surrogate pair needs no
    // extra handling here.
    const auto utf16 = [] (bool bigEndian, std::u16string text)
    {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const auto unit : text)
        {
            // Splitting with a shift and a mask gives the two bytes of one unit. The casts to char
            // keep their bit patterns.
            const char high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        return bytes;
    };

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* value; // UTF-8; nullptr: refused
    };

    // U+00E9 and U+1F3B9 (a surrogate pair in UTF-16).
    const char* const both = "\xC3\xA9\xF0\x9F\x8E\xB9";

    // In the zero-unit row, "\0\0" forms one 0 unit and the trailing 0xFF byte lies past the end,
    // so it must be ignored. The high-surrogate rows are refused because the second unit falls
    // outside DC00..DFFF.
    const Case cases[] = {
        { "UTF-8 with its mark", "\xEF\xBB\xBF<a v=\"\xC3\xA9\xF0\x9F\x8E\xB9\"/>", both },
        { "UTF-16, little-endian", utf16 (false, u"<a v=\"\u00E9\U0001F3B9\"/>"), both },
        { "UTF-16, big-endian", utf16 (true, u"<a v=\"\u00E9\U0001F3B9\"/>"), both },
        { "UTF-16 with a lone surrogate", utf16 (false, u"<a v=\"\xD83C\"/>"), nullptr },
        { "UTF-16 ends at a 0 unit", utf16 (false, u"<a v=\"\u00E9\U0001F3B9\"/>") + "\0\0\xFF"s, both },
        // An odd last byte is a unit with a 0 byte added: U+00D8 little-endian
        // after the root, a lone surrogate U+D800 big-endian.
        { "little-endian, odd last byte 0xD8", utf16 (false, u"<a v=\"\u00E9\U0001F3B9\"/>") + "\xD8", both },
        { "big-endian, odd last byte 0xD8", utf16 (true, u"<a v=\"\u00E9\U0001F3B9\"/>") + "\xD8", nullptr },
        // The ends of both surrogate ranges, and the units just outside them.
        { "pairs of the first and of the last surrogates", utf16 (false, u"<a v=\"\xD800\xDC00\xDBFF\xDFFF\"/>"),
          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF" },
        { "big-endian pairs of the first and of the last surrogates", utf16 (true, u"<a v=\"\xD800\xDC00\xDBFF\xDFFF\"/>"),
          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF" },
        { "the units next to the surrogates", utf16 (false, u"<a v=\"\xD7FF\xE000\"/>"), "\xED\x9F\xBF\xEE\x80\x80" },
        { "a high surrogate before a high one", utf16 (false, u"<a v=\"\xD83C\xDBFF\"/>"), nullptr },
        { "a high surrogate before the unit past the low ones", utf16 (false, u"<a v=\"\xD83C\xE000\"/>"), nullptr },
        { "a lone first low surrogate", utf16 (false, u"<a v=\"\xDC00\"/>"), nullptr },
        { "a lone last low surrogate", utf16 (false, u"<a v=\"\xDFFF\"/>"), nullptr },
    };

    // One file is overwritten by every case in turn, so each case must write before it parses.
    const auto file = TestHome::get().getChildFile ("document.xml");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // If a write fails, ASSERT stops the test before the previous case's file can be parsed
        // under this case's name.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto xml = OutsideText::parseXmlFile (file);

        // A mismatch in acceptance stops the test, so the attribute check below only ever runs on
        // a root that was expected.
        ASSERT_EQ (xml != nullptr, c.value != nullptr);
        if (xml != nullptr)
        {
            // Every encoding must decode to the same string that JUCE builds from the expected
            // UTF-8 bytes.
            EXPECT_EQ (xml->getStringAttribute ("v"), juce::String (juce::CharPointer_UTF8 (c.value)));
        }
    }

    // A file that does not exist gives a null root rather than an exception.
    EXPECT_EQ (OutsideText::parseXmlFile (TestHome::get().getChildFile ("missing.xml")), nullptr);
}
