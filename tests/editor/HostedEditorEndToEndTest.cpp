// The built Tolvar.vst3 in a host's process, on the virtual X display: a small
// host (EditorTestHost.cpp) loads it through JUCE's VST3 hosting and shows its
// editor, whose web view then runs in a helper that loads the plug-in's module.
// The tests drive the page with the X pointer and read the hosted parameters,
// close and reopen the editor, and end the host as a quit, a logout and a
// crash do.
#include <gtest/gtest.h>

#include "tests/editor/ChildProgram.h"
#include "tests/editor/HelperEndings.h"
#include "tests/support/TestHome.h"

#include <sys/wait.h>

#include <cmath>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// Where the page draws the gain knob while the editor has its first size,
// 1200 by 820, at the top left of the screen.
constexpr int gainKnobX = 842;
constexpr int gainKnobY = 147;

class HostedEditor
{
public:
    explicit HostedEditor (const juce::String& name)
        : host ({ TOLVAR_EDITOR_TEST_HOST, TOLVAR_VST3_BUNDLE }, TestHome::get().getChildFile (name))
    {
    }

    // The host has loaded the plug-in and shows its editor, whose page's
    // bridge has come online for the nth time.
    void openAndWaitForBridge (int times)
    {
        if (times == 1)
        {
            ASSERT_TRUE (host.start());
            ASSERT_TRUE (host.waitForOutput ("loaded", 30s)) << host.describe();
        }

        host.send ("open");
        ASSERT_TRUE (waitForAnswers ("opened", times, 10s)) << host.describe();
        ASSERT_TRUE (waitFor ([&] { return countIn (host.logLines(), HelperEndings::bridgeOnlineLine()) >= times; },
                              HelperEndings::pageTimeout))
            << host.describe();
        ASSERT_FALSE (host.findHelpers().empty()) << "no web view helper was found";
    }

    // The hosted processor's normalised value of the parameter, or NaN.
    float valueOf (const juce::String& id)
    {
        const auto prefix = "value " + id + " ";
        const auto before = countStartingWith (prefix);
        host.send ("value " + id);

        if (! waitFor ([&] { return countStartingWith (prefix) > before; }, 5s))
            return std::nanf ("");

        const auto lines = host.outputLines();

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (prefix))
                return lines[i].fromFirstOccurrenceOf (prefix, false, false).getFloatValue();

        return std::nanf ("");
    }

    bool waitForAnswers (const juce::String& line, int times, std::chrono::milliseconds timeout)
    {
        return waitFor ([&] { return countIn (host.outputLines(), line) >= times; }, timeout);
    }

    template <typename Predicate>
    static bool waitFor (Predicate&& predicate, std::chrono::milliseconds timeout)
    {
        const auto deadline = ChildProgram::Clock::now() + timeout;

        while (! predicate())
        {
            if (ChildProgram::Clock::now() >= deadline)
                return false;

            std::this_thread::sleep_for (20ms);
        }

        return true;
    }

    static int countIn (const juce::StringArray& lines, const juce::String& line)
    {
        int count = 0;

        for (const auto& each : lines)
            count += each == line ? 1 : 0;

        return count;
    }

    ChildProgram host;

private:
    int countStartingWith (const juce::String& prefix) const
    {
        int count = 0;

        for (const auto& each : host.outputLines())
            count += each.startsWith (prefix) ? 1 : 0;

        return count;
    }
};

// Runs xdotool and waits for it, at most 10 s.
bool xdotool (const juce::StringArray& commands)
{
    juce::StringArray arguments { "xdotool" };
    arguments.addArray (commands);
    juce::ChildProcess tool;

    if (! tool.start (arguments))
        return false;

    if (! tool.waitForProcessToFinish (10000))
    {
        tool.kill();
        return false;
    }

    return tool.getExitCode() == 0;
}

TEST (HostedEditorEndToEnd, ThePageMovesTheHostedParameterAndClosingLeavesNoHelper)
{
    HostedEditor hosted ("hosted-reopen");
    hosted.openAndWaitForBridge (1);
    ASSERT_FLOAT_EQ (hosted.valueOf ("gain"), 0.5f);

    // 150 px of upward travel is the whole range: 60 px raise gain from 0.5 to 0.9.
    juce::StringArray drag { "mousemove", juce::String (gainKnobX), juce::String (gainKnobY), "sleep", "0.2",
                             "mousedown", "1", "sleep", "0.1" };

    for (int step = 1; step <= 6; ++step)
        drag.addArray ({ "mousemove", juce::String (gainKnobX), juce::String (gainKnobY - 10 * step), "sleep", "0.05" });

    drag.addArray ({ "mouseup", "1", "sleep", "0.1", "mousemove", "1270", "1015" });
    ASSERT_TRUE (xdotool (drag));

    EXPECT_TRUE (HostedEditor::waitFor ([&] { return std::abs (hosted.valueOf ("gain") - 0.9f) < 1.0e-4f; }, 5s))
        << "gain is " << hosted.valueOf ("gain") << "; is the knob still at " << gainKnobX << ", " << gainKnobY << "?\n"
        << hosted.host.describe();

    hosted.host.send ("close");
    ASSERT_TRUE (hosted.waitForAnswers ("closed", 1, 10s)) << hosted.host.describe();
    EXPECT_TRUE (ChildProgram::waitUntilGone ([&] { return hosted.host.findHelpers(); }, HelperEndings::helperGrace))
        << "a helper outlived the closed editor:\n" << HelperEndings::describeProcesses (hosted.host.findHelpers());

    // A second editor on the same instance: a page of its own, showing the value the first one set.
    hosted.openAndWaitForBridge (2);
    EXPECT_NEAR (hosted.valueOf ("gain"), 0.9f, 1.0e-4f);

    hosted.host.send ("close");
    ASSERT_TRUE (hosted.waitForAnswers ("closed", 2, 10s)) << hosted.host.describe();
    EXPECT_TRUE (ChildProgram::waitUntilGone ([&] { return hosted.host.findHelpers(); }, HelperEndings::helperGrace))
        << "a helper outlived the closed editor:\n" << HelperEndings::describeProcesses (hosted.host.findHelpers());

    HelperEndings::endAndExpectNothingLeft (hosted.host, { "quit after closing", 0 });
    EXPECT_TRUE (WIFEXITED (hosted.host.getWaitStatus()) && WEXITSTATUS (hosted.host.getWaitStatus()) == 0)
        << "wait status " << hosted.host.getWaitStatus() << "\n" << hosted.host.describe();
}

TEST (HostedEditorEndToEnd, TheHelperEndsWithTheHostHoweverItEnds)
{
    for (const auto& ending : HelperEndings::hostEndings())
    {
        SCOPED_TRACE (ending.name);
        HostedEditor hosted ("hosted-" + juce::String (ending.signal));
        hosted.openAndWaitForBridge (1);

        // With the editor still open.
        HelperEndings::endAndExpectNothingLeft (hosted.host, ending);
    }
}

// A "settings.ini" holding a value JUCE's reader crashes on, alone or beside a
// theme: each editor opens on the default theme, and the host lives on.
TEST (HostedEditorEndToEnd, OpensTheEditorTwiceWhateverTheSettingsFileHolds)
{
    const juce::String crashing = "<a>t<b><c/></b></a>";
    const juce::String contents[] = {
        "<PROPERTIES><VALUE name=\"themeName\">" + crashing + "</VALUE></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"zz\">" + crashing + "</VALUE></PROPERTIES>",
    };

    int index = 0;

    for (const auto& content : contents)
    {
        SCOPED_TRACE (content);
        const auto name = "hosted-settings-" + juce::String (index++);
        const auto settings = TestHome::get().getChildFile (name).getChildFile (".config/TolvarPlugin/settings.ini");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithText (content));

        HostedEditor hosted (name);

        for (int times = 1; times <= 2; ++times)
        {
            hosted.openAndWaitForBridge (times);
            EXPECT_EQ (HostedEditor::countIn (hosted.host.logLines(), "Loaded theme from storage: Industrial"), times) << hosted.host.describe();

            hosted.host.send ("close");
            ASSERT_TRUE (hosted.waitForAnswers ("closed", times, 10s)) << hosted.host.describe();
        }

        HelperEndings::endAndExpectNothingLeft (hosted.host, { "quit after closing", 0 });
        EXPECT_TRUE (WIFEXITED (hosted.host.getWaitStatus()) && WEXITSTATUS (hosted.host.getWaitStatus()) == 0)
            << "wait status " << hosted.host.getWaitStatus() << "\n" << hosted.host.describe();
    }
}
} // namespace
