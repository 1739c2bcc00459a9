#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/OutsideText.h"
#include "core/PlatformFolders.h"
#include "editor/SettingsFile.h"
#include "tests/support/BoundedChild.h"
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
        { "not UTF-8", "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\xff\"/></PROPERTIES>", "Industrial" },
        // JUCE's writer would parse that value again, reading past its end.
        { "a value JUCE cannot write again", "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"x\" val=\"&lt;E&gt;&amp;#x\"/></PROPERTIES>", "Industrial" },
        // JUCE's reader writes these values again on one line, and crashes.
        { "a value JUCE's reader crashes on", "<PROPERTIES><VALUE name=\"themeName\"><a>t<b><c/></b></a></VALUE></PROPERTIES>", "Industrial" },
        { "the same beside the theme", "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"x\"><a>t<b><c/></b></a></VALUE></PROPERTIES>", "Industrial" },
        { "binary data of a negative size", "<PROPERTIES base64:a=\"-1.\"><VALUE name=\"themeName\" val=\"Acid\"/></PROPERTIES>", "Industrial" },
        { "a value held as markup JUCE reads", "<PROPERTIES><VALUE name=\"themeName\"><a>t<b/></a></VALUE></PROPERTIES>", "<a>t<b/></a>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::clear();
        settingsFolder().createDirectory();
        ASSERT_TRUE (settingsPath().replaceWithData (c.text, std::strlen (c.text)));

        EXPECT_EQ (SettingsFile::createSettingsFile()->getValue ("themeName", "Industrial"), juce::String (c.theme));
    }

    TestHome::clear();
}

// A link is followed: a settings file that is a link to a regular one elsewhere gives its theme.
TEST (SettingsFile, ALinkToARegularSettingsFileGivesItsTheme)
{
    TestHome::clear();
    settingsFolder().createDirectory();
    const auto elsewhere = TestHome::get().getChildFile ("elsewhere.ini");
    const char text[] = "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/></PROPERTIES>";
    ASSERT_TRUE (elsewhere.replaceWithData (text, std::strlen (text)));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), settingsPath().getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey, SettingsFile::defaultThemeName), "Acid");

    TestHome::clear();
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

// JUCE keeps a name that parses as markup as elements, which can read back
// otherwise or crash the next reader, and its writer overruns its buffer on
// some markup. A name is stored where it reads back as sent, in this process
// and in the next; any other is refused and the previous theme stays.
TEST (SettingsFile, ANameIsStoredOnlyWhereItReadsBackAsSent)
{
    struct Case
    {
        const char* name;
        bool stored;
    };

    const Case cases[] = {
        { "Ocean Deep", true },
        { "a & b \"c\" <", false },
        { "a & b \"c\" > d", true },
        { "<b/>", true },
        { "<a>t<b/></a>", true },
        { "<a>t<b><c/></b></a>", false },
        { "<a b=", false },
        { "<a>x</a>tail", false },
        { "<E>&#x", false },
        // JUCE's parser skips blanks before the markup.
        { " <E>&#x", false },
        { "\t<E>&#x", false },
        { "\n<E>&#x", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsFile::saveThemeSetting ("Acid");

        LogCapture log;
        SettingsFile::saveThemeSetting (c.name);

        const auto expectedLine = c.stored ? "[Skin] Saved theme: " + juce::String (c.name) + " (file written)"
                                           : "[Skin] ERROR - could not write theme " + juce::String (c.name) + " to " + settingsPath().getFullPathName();
        EXPECT_EQ (log.lines, juce::StringArray (expectedLine));

        const auto expected = c.stored ? juce::String (c.name) : juce::String ("Acid");
        EXPECT_EQ (SettingsFile::getSettingsFile()->getValue (SettingsFile::themeNameKey), expected);
        EXPECT_EQ (BoundedChild::run ([] { return SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey).toStdString(); }).answer,
                   expected.toStdString());
    }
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

// What the user's folder can hold where the settings file belongs. JUCE never
// opens it: the theme is the default, and a save gives up rather than wait or
// read. Each case runs in a child process, so one that waits fails here.
TEST (SettingsFile, AnythingButASmallRegularFileIsUnreadableNeverOpenedAndReplacedBySave)
{
    const auto path = settingsPath().getFullPathName().toStdString();
    const auto over = "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/>"
                    + std::string (OutsideText::maxTextBytes, ' ') + "</PROPERTIES>";

    struct Case
    {
        const char* what;
        std::function<void()> make;
    };

    const Case cases[] = {
        { "pipe", [&] { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); } },
        { "link to /dev/zero", [&] { ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0); } },
        { "sparse file of 64 GiB", [&] { ASSERT_TRUE (settingsPath().replaceWithText (" ")); ASSERT_EQ (::truncate (path.c_str(), (off_t) 64 << 30), 0); } },
        { "file over the limit", [&] { ASSERT_TRUE (settingsPath().replaceWithData (over.data(), over.size())); } },
        // JUCE's own parser loops for ever on it.
        { "processing instruction in an element", [&] { ASSERT_TRUE (settingsPath().replaceWithText ("<PROPERTIES><??>a")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::clear();
        settingsFolder().createDirectory();
        c.make();

        const auto outcome = BoundedChild::run ([]
        {
            // The process's own file is made anew from the entry.
            juce::DeletedAtShutdown::deleteAll();

            LogCapture log;
            const auto theme = SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey, SettingsFile::defaultThemeName);
            SettingsFile::saveThemeSetting ("Neon");
            return theme.toStdString() + "|" + log.lines.joinIntoString ("|").toStdString();
        });

        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.answer, "Industrial|[Skin] Saved theme: Neon (file written)");
        EXPECT_GE (outcome.bytesRead, 0);
        EXPECT_LE (outcome.bytesRead, 1024);

        // The save put a settings file in the entry's place, as it replaces any file.
        struct stat after {};
        ASSERT_EQ (::lstat (path.c_str(), &after), 0);
        ASSERT_TRUE (S_ISREG (after.st_mode));
        EXPECT_LT (after.st_size, 1024);
        const auto reread = BoundedChild::run ([] { return SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey).toStdString(); });
        EXPECT_EQ (reread.answer, "Neon");
    }

    TestHome::clear();
}

// Written in place of an unreadable entry, the settings are written again
// after a write that failed, and after one that succeeded only on a change.
TEST (SettingsFile, AWriteInPlaceOfAnUnreadableEntryIsTriedAgainUntilItSucceeds)
{
    TestHome::clear();

    // A folder is not a regular file, and no file can take the place of one
    // that holds something.
    ASSERT_TRUE (settingsPath().getChildFile ("held").create());

    const auto outcome = BoundedChild::run ([]
    {
        // The process's own file is made anew from the entry.
        juce::DeletedAtShutdown::deleteAll();

        LogCapture log;
        SettingsFile::saveThemeSetting ("Neon");
        settingsPath().deleteRecursively();
        SettingsFile::saveThemeSetting ("Neon");
        const auto theme = SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey);

        const auto backdated = settingsPath().getLastModificationTime() - juce::RelativeTime::hours (1);
        settingsPath().setLastModificationTime (backdated);
        SettingsFile::saveThemeSetting ("Neon");
        const auto rewritten = settingsPath().getLastModificationTime() != backdated;

        return log.lines.joinIntoString ("|").toStdString() + "|" + theme.toStdString() + (rewritten ? "|rewritten" : "");
    });

    EXPECT_TRUE (outcome.finished);
    EXPECT_EQ (outcome.answer, "[Skin] ERROR - could not write theme Neon to " + settingsPath().getFullPathName().toStdString()
                             + "|[Skin] Saved theme: Neon (file written)"
                               "|[Skin] Saved theme: Neon (no change)"
                               "|Neon");

    TestHome::clear();
}
