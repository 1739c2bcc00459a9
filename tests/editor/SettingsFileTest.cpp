#include <gtest/gtest.h>

#include <memory>

#include "core/PlatformFolders.h"
#include "editor/SettingsFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHome.h"

namespace
{
juce::File settingsFolder()
{
    return PlatformFolders::getRoamingAppDataFolder().getChildFile ("TolvarPlugin");
}

juce::File settingsPath()
{
    return settingsFolder().getChildFile ("settings.ini");
}
} // namespace

TEST (SettingsFile, FirstUseMakesTheFolderButNoFile)
{
    TestHome::clear();
    ASSERT_FALSE (settingsFolder().exists());

    const auto settings = SettingsFile::createSettingsFile();

    EXPECT_EQ (settings->getFile(), settingsPath());
    EXPECT_TRUE (settingsFolder().isDirectory());
    EXPECT_FALSE (settingsPath().exists());
    EXPECT_EQ (settings->getValue ("themeName", "Industrial"), "Industrial");
}

TEST (SettingsFile, ReadsTheThemeWhateverTheLetterCaseOfItsKey)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* theme;
    };

    const Case cases[] = {
        { "key as written", "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/></PROPERTIES>", "Acid" },
        { "upper-case key", "<PROPERTIES><VALUE name=\"THEMENAME\" val=\"Neon\"/></PROPERTIES>", "Neon" },
        { "lower-case key", "<PROPERTIES><VALUE name=\"themename\" val=\"Rust\"/></PROPERTIES>", "Rust" },
        { "not XML", "themeName=Acid", "Industrial" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::clear();
        settingsFolder().createDirectory();
        ASSERT_TRUE (settingsPath().replaceWithText (c.text));

        EXPECT_EQ (SettingsFile::createSettingsFile()->getValue ("themeName", "Industrial"), juce::String (c.theme));
    }
}

TEST (SettingsFile, IsOneFileForTheWholeProcess)
{
    auto* settings = SettingsFile::getSettingsFile();

    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (SettingsFile::getSettingsFile(), settings);
    EXPECT_EQ (settings->getFile(), settingsPath());
}

TEST (SettingsFile, SavingAThemeWritesTheFileOnlyWhenItChanged)
{
    // The process's file may hold any theme from earlier tests: move it off
    // "Neon" first, so the next two saves have a known outcome.
    SettingsFile::saveThemeSetting ("Acid");

    LogCapture log;
    SettingsFile::saveThemeSetting ("Neon");
    EXPECT_EQ (log.lines, juce::StringArray ("[Skin] Saved theme: Neon (file written)"));

    // What the next editor, or the other deliverable, reads from disk.
    const auto onDisk = juce::parseXML (settingsPath());
    ASSERT_NE (onDisk, nullptr);
    EXPECT_EQ (onDisk->getTagName(), "PROPERTIES");
    EXPECT_EQ (SettingsFile::createSettingsFile()->getValue ("themeName"), "Neon");
    EXPECT_EQ (SettingsFile::getSettingsFile()->getValue ("THEMENAME"), "Neon");

    const auto modified = settingsPath().getLastModificationTime();
    ASSERT_TRUE (settingsPath().setLastModificationTime (modified - juce::RelativeTime::hours (1)));

    log.lines.clear();
    SettingsFile::saveThemeSetting ("Neon");
    EXPECT_EQ (log.lines, juce::StringArray ("[Skin] Saved theme: Neon (no change)"));
    EXPECT_EQ (settingsPath().getLastModificationTime(), modified - juce::RelativeTime::hours (1));
}

TEST (SettingsFile, AFailedWriteIsReportedAndTriedAgain)
{
    SettingsFile::saveThemeSetting ("Acid");

    // A folder where the file belongs makes the write fail.
    const auto file = SettingsFile::getSettingsFile()->getFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());

    LogCapture log;
    SettingsFile::saveThemeSetting ("Rust");
    EXPECT_EQ (log.lines, juce::StringArray ("[Skin] ERROR - could not write theme Rust to " + file.getFullPathName()));

    ASSERT_TRUE (file.deleteRecursively());
    log.lines.clear();
    SettingsFile::saveThemeSetting ("Rust");
    EXPECT_EQ (log.lines, juce::StringArray ("[Skin] Saved theme: Rust (file written)"));
    EXPECT_EQ (SettingsFile::createSettingsFile()->getValue ("themeName"), "Rust");
}

TEST (SettingsFile, GoesWithJuceShutdownAndIsReadAgainAfter)
{
    SettingsFile::saveThemeSetting ("Acid");

    // Left unsaved: only the file's own timer or its deletion writes it.
    SettingsFile::getSettingsFile()->setValue (SettingsFile::themeNameKey, "Neon");

    // What JUCE's shutdown does first. Deleted with JUCE's own singletons, the
    // file's timer is gone before the message queue that its thread posts to.
    juce::DeletedAtShutdown::deleteAll();

    EXPECT_EQ (SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey), "Neon");
    EXPECT_EQ (SettingsFile::getSettingsFile()->getValue (SettingsFile::themeNameKey), "Neon");
}
