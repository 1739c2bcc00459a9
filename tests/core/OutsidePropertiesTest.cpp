#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string>

#include "core/OutsideProperties.h"
#include "core/OutsideText.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/TestHome.h"

namespace
{
std::string describe (const std::optional<juce::StringPairArray>& values)
{
    if (! values.has_value())
        return "refused";

    juce::StringArray pairs;
    for (int i = 0; i < values->size(); ++i)
        pairs.add (values->getAllKeys()[i] + "=" + values->getAllValues()[i]);
    return pairs.joinIntoString ("|").toStdString();
}

std::string describe (const juce::StringPairArray& values) { return describe (std::optional<juce::StringPairArray> (values)); }

juce::File writeSettings (const std::string& body)
{
    const auto file = TestHome::get().getChildFile ("probe.settings");
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + body + "</PROPERTIES>\n";
    EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
    return file;
}

juce::PropertiesFile::Options caseSensitive()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "probe";
    return options;
}
} // namespace

// JUCE's reader writes a value held as elements on one line, and that writer
// crashes where it would break a line. Each refusal here crashes JUCE (shown
// in a child); each file taken reads as JUCE reads it.
TEST (OutsideProperties, ReadsAFileAsJuceDoesAndRefusesWhatJuceCrashesOn)
{
    const std::string longValue (60, 'v');

    struct Case
    {
        const char* what;
        std::string body;
        std::string values;
    };

    const Case cases[] = {
        { "values as attributes", "<VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"x\" val=\"a&amp;b\"/>", "themeName=Acid|x=a&b" },
        { "a value held as an element", "<VALUE name=\"audioSetup\"><DEVICESETUP rate=\"48000\"><IN name=\"a\"/></DEVICESETUP></VALUE>",
          "audioSetup=<DEVICESETUP rate=\"48000\"><IN name=\"a\"/></DEVICESETUP>" },
        { "an empty element after text", "<VALUE name=\"k\"><a>t<b/></a></VALUE>", "k=<a>t<b/></a>" },
        { "an element after text holding text and elements between text", "<VALUE name=\"k\"><a>t<b>x<c/>y</b></a></VALUE>", "k=<a>t<b>x<c/>y</b></a>" },
        { "long attributes not after text", "<VALUE name=\"k\"><a><b c=\"" + longValue + "\" d=\"1\"/></a></VALUE>",
          "k=<a><b c=\"" + longValue + "\" d=\"1\"/></a>" },
        { "another root", "", "" },
        { "a key without a name", "<VALUE val=\"Acid\"/>", "" },

        { "the element holding an element after text", "<VALUE name=\"themeName\"><a>t<b><c/></b></a></VALUE>", "refused" },
        { "the same under another key", "<VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"x\"><a>t<b><c/></b></a></VALUE>", "refused" },
        { "an element after text starting with an element", "<VALUE name=\"k\"><a>t<b><c/>x</b></a></VALUE>", "refused" },
        { "an element after text ending with an element", "<VALUE name=\"k\"><a>t<b>x<c/></b></a></VALUE>", "refused" },
        { "an element after text whose attributes wrap", "<VALUE name=\"k\"><a>t<b c=\"" + longValue + "\" d=\"1\"/></a></VALUE>", "refused" },
        // JUCE breaks the line once the attributes before one are longer than 60 bytes.
        { "attributes of 60 bytes before the last", "<VALUE name=\"k\"><a>t<b c=\"" + std::string (55, 'v') + "\" d=\"1\"/></a></VALUE>",
          "k=<a>t<b c=\"" + std::string (55, 'v') + "\" d=\"1\"/></a>" },
        { "attributes of 61 bytes before the last", "<VALUE name=\"k\"><a>t<b c=\"" + std::string (56, 'v') + "\" d=\"1\"/></a></VALUE>", "refused" },
        { "escaped characters count as JUCE writes them", "<VALUE name=\"k\"><a>t<b c=\"" + std::string (51, 'v') + "&amp;\" d=\"1\"/></a></VALUE>", "refused" },
        { "deeper inside", "<VALUE name=\"k\"><a><z>t<b><c/></b></z></a></VALUE>", "refused" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto file = writeSettings (c.body);

        if (std::string (c.what) == "another root")
        {
            const std::string other = "<OTHER><VALUE name=\"k\" val=\"v\"/></OTHER>";
            ASSERT_TRUE (file.replaceWithData (other.data(), other.size()));
        }

        const auto ours = OutsideProperties::readFile (file, false);
        EXPECT_EQ (describe (ours), c.values);

        const auto juce = BoundedChild::run ([&] { return describe (juce::PropertiesFile (file, caseSensitive()).getAllProperties()); });

        if (ours.has_value())
            EXPECT_EQ (juce.answer, c.values);
        else
            EXPECT_FALSE (juce.finished) << "JUCE read it as " << juce.answer;
    }
}

TEST (OutsideProperties, KeysMatchAsTheFileSaysAndTheLastValueOfAKeyWins)
{
    const auto file = writeSettings ("<VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"THEMENAME\" val=\"Neon\"/>");

    EXPECT_EQ (describe (OutsideProperties::readFile (file, true)), "themeName=Neon");
    EXPECT_EQ (describe (OutsideProperties::readFile (file, false)), "themeName=Acid|THEMENAME=Neon");
}

// JUCE keeps a value that parses as XML as elements, and reads back what
// its one-line writer makes of them: only a value that comes back as it went
// is taken.
TEST (OutsideProperties, TakesOnlyValuesThatReadBackAsTheyAre)
{
    struct Case
    {
        const char* value;
        bool readsBack;
    };

    const Case cases[] = {
        { "Acid", true },
        { "Ocean Deep", true },
        { "a & b \"quoted\" 'single' > c", true },
        { "two\r\nlines\tand a tab", true },
        { "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb9", true },
        { "<a/>", true },
        { "<a b=\"1\">x<c/>y</a>", true },
        { "", true },

        { "<a b=", false },              // read back as <a/>
        { "<a>x</a>tail", false },       // the tail is lost
        { "<a  b='1'/>", false },        // written again as <a b="1"/>
        { " <a/>", false },              // the blank is lost
        { "<a>t<b><c/></b></a>", false }, // crashes the next reader
        { "<E>&#x", false },             // overruns JUCE's parser
        { " <E>&#x", false },
        { "\t<E>&#x", false },
        { "a < b", false },              // markup the product's reader refuses
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        juce::StringPairArray values;
        values.set ("themeName", juce::String::fromUTF8 (c.value));
        EXPECT_EQ (OutsideProperties::readBackUnchanged (values), c.readsBack);
    }

    // Keys that differ in letter case only stay apart where the file's keys are matched exactly.
    juce::StringPairArray exact (false);
    exact.set ("a", "1");
    exact.set ("A", "2");
    EXPECT_TRUE (OutsideProperties::readBackUnchanged (exact));

    // Nor a value that makes the file longer than the reader takes.
    juce::StringPairArray huge;
    huge.set ("themeName", juce::String::repeatedString ("x", (int) OutsideText::maxTextBytes));
    EXPECT_FALSE (OutsideProperties::readBackUnchanged (huge));
}

// What is taken is what JUCE itself then writes and reads.
TEST (OutsideProperties, WhatReadsBackIsWhatJuceWritesAndReads)
{
    juce::StringPairArray values;
    values.set ("themeName", "<a b=\"1\">x<c/>y</a>");
    values.set ("other", "a & b");
    ASSERT_TRUE (OutsideProperties::readBackUnchanged (values));

    const auto file = TestHome::get().getChildFile ("written.settings");
    {
        juce::PropertiesFile properties (file, caseSensitive());
        for (int i = 0; i < values.size(); ++i)
            properties.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
        ASSERT_TRUE (properties.save());
    }

    EXPECT_EQ (file.loadFileAsString(), *OutsideProperties::write (values));
    EXPECT_EQ (describe (juce::PropertiesFile (file, caseSensitive()).getAllProperties()), describe (values));
    EXPECT_EQ (describe (OutsideProperties::readFile (file, false)), describe (values));
}
