#include <gtest/gtest.h>

#include "core/TolvarAudioProcessor.h"
#include "editor/BridgeCommand.h"
#include "editor/BridgeScripts.h"
#include "editor/SettingsFile.h"
#include "presets/PresetManager.h"
#include "tests/support/LogCapture.h"

#include <limits>

TEST (BridgeCommand, ParsesTheCommandTable)
{
    using Type = BridgeCommand::Type;

    struct Case
    {
        const char* url;
        Type type;
        const char* parameterId;
        float value;
        juce::String name;
    };

    // The table pins the parse rules. Command names match case-sensitively. The id counts only as
    // the first query field, so a leading '&' or an id given after val leaves it empty. The id is
    // kept undecoded, while a name is decoded from both %XX and '+' and runs to the end of the
    // URL, '&' included. A missing or unparsable val gives 0, and an overflowing one gives
    // infinity. savePreset needs a query, and requestPresetList must have none.
    const Case cases[] = {
        { "tolvar://setParameterValue?id=gain&val=0.5", Type::setParameterValue, "gain", 0.5f, "" },
        { "tolvar://setParameterValue?val=0.5&id=gain", Type::setParameterValue, "", 0.5f, "" },
        { "tolvar://setParameterValue?&id=gain&val=0.5", Type::setParameterValue, "", 0.5f, "" },
        { "tolvar://setParameterValue?id=gain", Type::setParameterValue, "gain", 0.0f, "" },
        { "tolvar://setParameterValue?id=gain&val=abc", Type::setParameterValue, "gain", 0.0f, "" },
        { "tolvar://setParameterValue?id=gain&val=0.75&next=1", Type::setParameterValue, "gain", 0.75f, "" },
        { "tolvar://setParameterValue?id=gain&val=1e999", Type::setParameterValue, "gain", std::numeric_limits<float>::infinity(), "" },
        { "tolvar://setParameterValue?id=filter%5Fa&val=1", Type::setParameterValue, "filter%5Fa", 1.0f, "" },
        { "tolvar://setParameterValue?id=Gain&val=1", Type::setParameterValue, "Gain", 1.0f, "" },
        { "tolvar://SetParameterValue?id=gain&val=1", Type::none, "", 0.0f, "" },
        { "tolvar://savePreset?name=My%20Preset", Type::savePreset, "", 0.0f, "My Preset" },
        { "tolvar://loadPreset?name=My+Preset", Type::loadPreset, "", 0.0f, "My Preset" },
        { "tolvar://deletePreset?name=a%2Bb", Type::deletePreset, "", 0.0f, "a+b" },
        { "tolvar://savePreset?name=a&b=c", Type::savePreset, "", 0.0f, "a&b=c" },
        { "tolvar://savePreset?other=x", Type::savePreset, "", 0.0f, "" },
        { "tolvar://savePreset?name=%E2%9C%93%27", Type::savePreset, "", 0.0f, juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93'")) },
        { "tolvar://SavePreset?name=x", Type::none, "", 0.0f, "" },
        { "tolvar://savePreset", Type::none, "", 0.0f, "" },
        { "tolvar://setTheme?name=Ocean%20Deep", Type::setTheme, "", 0.0f, "Ocean Deep" },
        { "tolvar://requestPresetList", Type::requestPresetList, "", 0.0f, "" },
        { "tolvar://requestPresetList?all=1", Type::none, "", 0.0f, "" },
        { "tolvar://requestpresetlist", Type::none, "", 0.0f, "" },
        { "tolvar://", Type::none, "", 0.0f, "" },
        { "tolvar:", Type::none, "", 0.0f, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        const auto command = BridgeCommand::parse (c.url);

        EXPECT_EQ (command.type, c.type);
        EXPECT_EQ (command.parameterId, c.parameterId);
        EXPECT_FLOAT_EQ (command.value, c.value);
        EXPECT_EQ (command.name, c.name);
    }
}

namespace
{
// Each test gets a fresh processor and preset manager, with the theme string starting as
// Industrial.
class BridgeCommandExecution : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The settings file lives for the whole process: leave the theme as found.
        SettingsFile::saveThemeSetting (themeBefore);
    }

    // Parses and executes one URL, appending any reply script to replies.
    void run (const juce::String& url)
    {
        BridgeCommand::parse (url).execute (processor.apvts, presets, theme,
                                            [this] (const juce::String& script) { replies.add (script); });
    }

    // getValue gives the parameter's normalised value in the range 0 to 1.
    float gain() const { return processor.apvts.getParameter ("gain")->getValue(); }

    TolvarAudioProcessor processor;
    PresetManager presets { processor.apvts };
    juce::String theme { "Industrial" };
    // Read when the fixture is built, before the test body changes the theme, with the default
    // name used when no value is stored.
    juce::String themeBefore = SettingsFile::getSettingsFile()->getValue (SettingsFile::themeNameKey,
                                                                          SettingsFile::defaultThemeName);
    juce::StringArray replies;
};
} // namespace

TEST_F (BridgeCommandExecution, SetsOnlyTheNamedParameterAndNeverReplies)
{
    struct Case
    {
        const char* url;
        float gainAfter;
    };

    // The cases share one processor, so each gainAfter follows from the case before it. A
    // wrong-case id or an id given after val leaves 0.25 in place. A missing val sets 0. Values of
    // 7 and -3 end up at 1 and 0. NaN and infinity leave the 0.5 from the case before.
    const Case cases[] = {
        { "tolvar://setParameterValue?id=gain&val=0.25", 0.25f },
        { "tolvar://setParameterValue?id=Gain&val=0.9", 0.25f },
        { "tolvar://setParameterValue?val=0.9&id=gain", 0.25f },
        { "tolvar://setParameterValue?id=gain", 0.0f },
        { "tolvar://setParameterValue?id=gain&val=7", 1.0f },
        { "tolvar://setParameterValue?id=gain&val=-3", 0.0f },
        { "tolvar://setParameterValue?id=gain&val=0.5", 0.5f },
        { "tolvar://setParameterValue?id=gain&val=nan", 0.5f },
        { "tolvar://setParameterValue?id=gain&val=1e999", 0.5f },
    };

    LogCapture log;

    for (const auto& c : cases)
    {
        run (c.url);
        EXPECT_FLOAT_EQ (gain(), c.gainAfter) << c.url;
    }

    EXPECT_TRUE (replies.isEmpty()) << replies.joinIntoString ("\n");
    // Parameter changes are not logged, unlike the preset and theme commands.
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

TEST_F (BridgeCommandExecution, PresetsRoundTripWithTheirReplies)
{
    LogCapture log;
    run ("tolvar://requestPresetList");
    EXPECT_EQ (replies, juce::StringArray ("onPresetListReceived([]);"));

    // The gain is saved at 0.25 and then moved to 0.75, so reading 0.25 after the load shows that
    // the preset restored it.
    processor.apvts.getParameter ("gain")->setValueNotifyingHost (0.25f);
    // Only the replies from here on are compared below.
    replies.clear();
    run ("tolvar://savePreset?name=My%20Preset");
    processor.apvts.getParameter ("gain")->setValueNotifyingHost (0.75f);
    run ("tolvar://loadPreset?name=My+Preset");
    EXPECT_FLOAT_EQ (gain(), 0.25f);
    run ("tolvar://requestPresetList");
    run ("tolvar://deletePreset?name=My%20Preset");
    // The second delete and the following load find no preset. The save of ../escape reports a
    // write failure.
    run ("tolvar://deletePreset?name=My%20Preset");
    run ("tolvar://loadPreset?name=My%20Preset");
    run ("tolvar://savePreset?name=..%2Fescape");

    EXPECT_EQ (replies, juce::StringArray ("onPresetSaved();",
                                           "onPresetLoaded();",
                                           BridgeScripts::presetList (juce::StringArray ("My Preset")),
                                           "onPresetDeleted();",
                                           "onPresetError('Preset not found');",
                                           "onPresetError('Preset not found');",
                                           "onPresetError('Failed to write preset file');"));

    // Keeps only the lines that start with "Bridge: ", since other lines may reach the log.
    const auto bridgeLines = [&]
    {
        juce::StringArray lines;

        for (const auto& line : log.lines)
            if (line.startsWith ("Bridge: "))
                lines.add (line);

        return lines;
    }();

    // Every command writes one line with its decoded name, whether it succeeds or fails.
    EXPECT_EQ (bridgeLines, juce::StringArray ({ "Bridge: requestPresetList",
                                                 "Bridge: savePreset 'My Preset'",
                                                 "Bridge: loadPreset 'My Preset'",
                                                 "Bridge: requestPresetList",
                                                 "Bridge: deletePreset 'My Preset'",
                                                 "Bridge: deletePreset 'My Preset'",
                                                 "Bridge: loadPreset 'My Preset'",
                                                 "Bridge: savePreset '../escape'" }));
}

TEST_F (BridgeCommandExecution, ThemeCommandSetsStoresAndReloadsTheSheet)
{
    // Stores a known starting theme, so that the write below is a change.
    SettingsFile::saveThemeSetting ("Industrial");

    LogCapture log;
    run ("tolvar://setTheme?name=Ocean%20Deep");

    EXPECT_EQ (theme, "Ocean Deep");
    // Read back through a newly created settings file object, not the shared one.
    EXPECT_EQ (SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey), "Ocean Deep");
    EXPECT_EQ (replies, juce::StringArray (BridgeScripts::skinReload()));
    EXPECT_EQ (log.lines, juce::StringArray ({ "Bridge: setTheme 'Ocean Deep'",
                                               "[Skin] Saved theme: Ocean Deep (file written)" }));

    // A name that is no theme is kept as it came.
    run ("tolvar://setTheme?name=Not+A+Theme");
    EXPECT_EQ (theme, "Not A Theme");
    EXPECT_EQ (SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey), "Not A Theme");
}

// None of these parses as a command, so nothing happens: no reply, no log line, no theme change
// and no preset.
TEST_F (BridgeCommandExecution, UnknownCommandsDoNothing)
{
    LogCapture log;

    for (const auto* url : { "tolvar://SavePreset?name=x", "tolvar://savePreset", "tolvar://requestPresetList?x",
                             "tolvar://setTheme", "tolvar://nothing" })
        run (url);

    EXPECT_TRUE (replies.isEmpty());
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_EQ (theme, "Industrial");
    EXPECT_TRUE (presets.getPresetList().isEmpty());
}
