/*
 * Tests the JavaScript text that BridgeScripts builds for the web view. It covers the escaping
 * that keeps any text inside a single-quoted literal, the short number format, the fixed reply
 * scripts, and the preset list sent as a JSON array of ASCII characters only.
 */
#include <gtest/gtest.h>

#include "editor/BridgeScripts.h"

namespace
{
// U+2028 and U+2029 are line terminators in JavaScript source, so they must be escaped like \r and
// \n.
const juce::String lineSeparator = juce::String::charToString (0x2028);
const juce::String paragraphSeparator = juce::String::charToString (0x2029);
} // namespace

TEST (BridgeScripts, EscapesTextForASingleQuotedString)
{
    struct Case
    {
        juce::String text;
        juce::String escaped;
    };

    const Case cases[] = {
        { "Ocean Deep", "Ocean Deep" },
        { "", "" },
        { "it's", "it\\'s" },
        { "back\\slash", "back\\\\slash" },
        { "\\'", "\\\\\\'" },
        { "two\r\nlines", "two\\r\\nlines" },
        { "a" + lineSeparator + "b" + paragraphSeparator + "c", "a\\u2028b\\u2029c" },
        { "x');alert(1);//", "x\\');alert(1);//" },
        { "\"double\" quotes stay", "\"double\" quotes stay" },
        { juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbcn \xe2\x9c\x93")), "Gr\\u00fcn \\u2713" },
        { juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9")), "\\ud83c\\udfb9" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BridgeScripts::escapeForSingleQuotes (c.text), c.escaped) << c.text;
}

TEST (BridgeScripts, ValuePushesCarryShortNumbers)
{
    // Whole values are written without a decimal point: 1.0 gives 1, 0.0 gives 0 and 44100.0 gives
    // 44100.
    EXPECT_EQ (BridgeScripts::parameterValue ("gain", 0.5f),
               "if (window.setParameterValue) window.setParameterValue('gain', 0.5);");
    EXPECT_EQ (BridgeScripts::parameterValue ("tg_active", 1.0f),
               "if (window.setParameterValue) window.setParameterValue('tg_active', 1);");
    EXPECT_EQ (BridgeScripts::parameterValue ("mix", 0.0f),
               "if (window.setParameterValue) window.setParameterValue('mix', 0);");

    EXPECT_EQ (BridgeScripts::sampleRate (44100.0),
               "if (window.setSampleRateFromNative) window.setSampleRateFromNative(44100);");
    EXPECT_EQ (BridgeScripts::sampleRate (0.0),
               "if (window.setSampleRateFromNative) window.setSampleRateFromNative(0);");
}

TEST (BridgeScripts, ThemeAndErrorTextsCannotLeaveTheirLiteral)
{
    EXPECT_EQ (BridgeScripts::applyTheme ("Ocean Deep"),
               "if (window.applyThemeFromNative) window.applyThemeFromNative('Ocean Deep');");
    EXPECT_EQ (BridgeScripts::applyTheme ("O'Neil\\');x"),
               "if (window.applyThemeFromNative) window.applyThemeFromNative('O\\'Neil\\\\\\');x');");

    EXPECT_EQ (BridgeScripts::presetError ("Preset not found"), "onPresetError('Preset not found');");
    EXPECT_EQ (BridgeScripts::presetError ("bad\nname');"), "onPresetError('bad\\nname\\');');");
}

TEST (BridgeScripts, PresetRepliesAndStyleSheetReload)
{
    EXPECT_EQ (BridgeScripts::presetSaved(), "onPresetSaved();");
    EXPECT_EQ (BridgeScripts::presetLoaded(), "onPresetLoaded();");
    EXPECT_EQ (BridgeScripts::presetDeleted(), "onPresetDeleted();");
    EXPECT_EQ (BridgeScripts::skinReload(),
               "document.querySelector('link[href^=\"skin.css\"]').href = 'skin.css?t=' + new Date().getTime();");
}

TEST (BridgeScripts, PresetListIsAnAsciiJsonArrayOfTheNamesInOrder)
{
    EXPECT_EQ (BridgeScripts::presetList ({}), "onPresetListReceived([]);");

    const juce::StringArray names { "Bass 1", "it's \"quoted\"", "x');alert(1);//",
                                    juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8e\xb9")) };
    const auto script = BridgeScripts::presetList (names);

    // Every character code must be below 0x80, whatever the names hold.
    for (auto p = script.getCharPointer(); ! p.isEmpty(); ++p)
        ASSERT_LT (*p, 0x80u) << script;

    ASSERT_TRUE (script.startsWith ("onPresetListReceived(")) << script;
    ASSERT_TRUE (script.endsWith (");")) << script;

    // Takes the text between the first '(' and the last ')', which is the JSON argument.
    const auto json = script.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    const auto parsed = juce::JSON::parse (json);

    ASSERT_TRUE (parsed.isArray()) << json;
    ASSERT_EQ (parsed.size(), names.size());

    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (parsed[i].toString(), names[i]);
}
