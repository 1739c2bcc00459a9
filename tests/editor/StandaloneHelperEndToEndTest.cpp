// The built standalone program, started as a user starts it, on the virtual
// X display: once its page's bridge is online, the program is ended as a quit,
// a logout (SIGTERM) or a crash (SIGKILL) ends it, and its web view's helper
// must end with it. Whatever its settings files hold, it starts.
#include <gtest/gtest.h>

#include "core/OutsideProperties.h"
#include "core/StandaloneSettings.h"
#include "tests/editor/ChildProgram.h"
#include "tests/editor/HelperEndings.h"
#include "tests/support/TestHome.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

namespace
{
using namespace std::chrono_literals;

TEST (StandaloneHelperEndToEnd, TheHelperEndsWithTheProgramHoweverItEnds)
{
    for (const auto& ending : HelperEndings::standaloneEndings())
    {
        SCOPED_TRACE (ending.name);
        ChildProgram program ({ TOLVAR_STANDALONE_PROGRAM }, TestHome::get().getChildFile ("standalone-" + juce::String (ending.signal)));
        ASSERT_TRUE (program.start());

        ASSERT_TRUE (program.waitForLog (HelperEndings::bridgeOnlineLine(), HelperEndings::pageTimeout)) << program.describe();
        ASSERT_FALSE (program.findHelpers().empty()) << "no web view helper was found";

        HelperEndings::endAndExpectNothingLeft (program, ending);
    }
}

// JUCE's standalone wrapper reads "Tolvar.settings" as the program starts, and
// the editor "settings.ini": a value JUCE's reader crashes on, in either, or a
// pipe that JUCE waits on for ever. The program starts all the same, on the
// default theme for a "settings.ini" it cannot read, and a normal quit leaves
// a "Tolvar.settings" that JUCE wrote.
TEST (StandaloneHelperEndToEnd, StartsWhateverItsSettingsFilesHold)
{
    const juce::String crashing = "<a>t<b><c/></b></a>";

    const auto writing = [] (const juce::String& text) { return [text] (const juce::File& file) { return file.replaceWithText (text); }; };

    struct Case
    {
        const char* what;
        const char* path;
        std::function<bool (const juce::File&)> make;
    };

    const Case cases[] = {
        { "a device set-up JUCE's reader crashes on", ".config/Tolvar.settings",
          writing ("<PROPERTIES><VALUE name=\"audioSetup\">" + crashing + "</VALUE></PROPERTIES>") },
        { "the same under another key", ".config/Tolvar.settings",
          writing ("<PROPERTIES><VALUE name=\"windowX\" val=\"39\"/><VALUE name=\"zz\">" + crashing + "</VALUE></PROPERTIES>") },
        { "a named pipe", ".config/Tolvar.settings",
          [] (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a theme JUCE's reader crashes on", ".config/TolvarPlugin/settings.ini",
          writing ("<PROPERTIES><VALUE name=\"themeName\">" + crashing + "</VALUE></PROPERTIES>") },
        { "the same under another key beside a theme", ".config/TolvarPlugin/settings.ini",
          writing ("<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"zz\">" + crashing + "</VALUE></PROPERTIES>") },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto home = TestHome::get().getChildFile ("standalone-settings-" + juce::String (index++));
        const auto planted = home.getChildFile (c.path);
        ASSERT_TRUE (planted.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (planted));

        ChildProgram program ({ TOLVAR_STANDALONE_PROGRAM }, home);
        ASSERT_TRUE (program.start());
        ASSERT_TRUE (program.waitForLog (HelperEndings::bridgeOnlineLine(), HelperEndings::pageTimeout)) << program.describe();

        if (planted.getFileName() == "settings.ini")
        {
            EXPECT_TRUE (program.logLines().contains ("Loaded theme from storage: Industrial")) << program.describe();
        }

        HelperEndings::endAndExpectNothingLeft (program, { "quit", SIGINT });
        EXPECT_TRUE (WIFEXITED (program.getWaitStatus()) && WEXITSTATUS (program.getWaitStatus()) == 0)
            << "wait status " << program.getWaitStatus() << "\n" << program.describe();

        // JUCE's wrapper writes the window's place as it closes.
        const auto settings = home.getChildFile (".config/Tolvar.settings");
        struct stat info {};
        ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISREG (info.st_mode));
        const auto values = OutsideProperties::readFile (settings, false);
        ASSERT_TRUE (values.has_value()) << settings.loadFileAsString();
        EXPECT_TRUE (values->containsKey ("windowX")) << settings.loadFileAsString();
        EXPECT_TRUE (StandaloneSettings::isSafeToRead (settings)) << settings.loadFileAsString();
    }
}
} // namespace
