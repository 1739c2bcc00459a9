/*
 * Runs the processor and its editor with the real web view for end-to-end tests: SetUp and
 * TearDown build and drop them on the message thread, while the tests watch the log, the page and
 * the processes below this one. Scripts reach the page through callAsync; read tags each question
 * and gathers answers in the shared Answers map, guarded by its mutex, which the callbacks hold by
 * shared pointer and so can still write to after the fixture has moved on. Process checks walk
 * /proc, and TearDown runs them only after the editor is gone, failing on leftovers before killing
 * them.
 */
#include "tests/editor/EditorEndToEndFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/TolvarLog.h"
#include "editor/SettingsFile.h"
#include "tests/editor/ChildProgram.h"

namespace
{
using namespace std::chrono_literals;

// Every answer that read asks for begins with this; Answers::add drops any other text, such as the
// results of run's scripts.
const juce::String answerPrefix { "tolvar-e2e:" };

// JUCE waits for the helper as the web view closes; WebKit's network and web
// processes notice their helper's end within a moment. Generous, for busy machines.
constexpr auto leakGrace = 10s;

void reapFinishedChildren()
{
    // Stops at 0, when the remaining children still run, or at -1, when there are none; never
    // blocks.
    while (::waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
}
} // namespace

//==============================================================================
std::vector<pid_t> EditorEndToEndFixture::findDescendants()
{
    // Parent PID to its children, from one pass over /proc; a process whose stat cannot be read is
    // left out.
    std::map<pid_t, std::vector<pid_t>> children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // Non-numeric entries such as "self" give 0 here and are skipped.
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        if (const auto stat = ChildProgram::readStat ((pid_t) pid))
            children[stat->parent].push_back ((pid_t) pid);
    }

    std::vector<pid_t> found;
    // Depth-first from this process, so grandchildren count too, also those reparented here.
    std::vector<pid_t> toVisit { ::getpid() };

    while (! toVisit.empty())
    {
        const auto parent = toVisit.back();
        toVisit.pop_back();

        for (auto child : children[parent])
        {
            found.push_back (child);
            toVisit.push_back (child);
        }
    }

    return found;
}

std::vector<pid_t> EditorEndToEndFixture::findWebViewHelpers()
{
    std::vector<pid_t> helpers;

    for (auto pid : findDescendants())
        if (ChildProgram::readProcEntries (pid, "cmdline").contains ("--juce-gtkwebkitfork-child"))
            helpers.push_back (pid);

    return helpers;
}

bool EditorEndToEndFixture::descendantsEndWithin (std::chrono::milliseconds grace)
{
    const auto deadline = Clock::now() + grace;

    for (;;)
    {
        // An ended but unreaped child still shows in /proc and would keep the list from ever being
        // empty.
        reapFinishedChildren();

        if (findDescendants().empty())
            return true;

        if (Clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (50ms);
    }
}

juce::String EditorEndToEndFixture::describeDescendants()
{
    juce::StringArray lines;

    for (auto pid : findDescendants())
    {
        const auto stat = ChildProgram::readStat (pid);
        // The single-letter state from stat, or "?" once the process has gone.
        const auto state = stat.has_value() ? juce::String::charToString ((juce::juce_wchar) stat->state) : juce::String ("?");
        lines.add (juce::String (pid) + " " + state + " " + ChildProgram::readProcEntries (pid, "cmdline").joinIntoString (" "));
    }

    return "Processes left: " + juce::String (lines.size()) + "\n" + lines.joinIntoString ("\n");
}

void EditorEndToEndFixture::killDescendants()
{
    for (auto pid : findDescendants())
        ::kill (pid, SIGKILL);

    // Only waits for the killed processes to be reaped; the result is not checked.
    descendantsEndWithin (3s);
}

void EditorEndToEndFixture::expectNoDescendantsLeft()
{
    EXPECT_TRUE (descendantsEndWithin (leakGrace)) << describeDescendants();
    // Runs whether or not the check passed; after a pass nothing is left to kill.
    killDescendants();
}

//==============================================================================
juce::StringArray EditorEndToEndFixture::readLog()
{
    juce::StringArray lines;
    // Without trimEnd the final newline would add an empty last line.
    lines.addLines (TolvarLog::getLogFile().loadFileAsString().trimEnd());
    return lines;
}

bool EditorEndToEndFixture::logHas (const juce::String& line)
{
    return readLog().contains (line);
}

int EditorEndToEndFixture::logCount (const juce::String& line)
{
    int count = 0;

    for (const auto& each : readLog())
        count += each == line ? 1 : 0;

    return count;
}

juce::String EditorEndToEndFixture::jsString (const juce::String& text)
{
    // ASCII encoding writes every other character as an escape, so the literal is plain ASCII.
    return juce::JSON::toString (text, juce::JSON::FormatOptions().withEncoding (juce::JSON::Encoding::ascii));
}

juce::String EditorEndToEndFixture::pageLoadedLine()
{
    return "Web Page Finished Loading: " + juce::WebBrowserComponent::getResourceProviderRoot();
}

juce::String EditorEndToEndFixture::themeOnDisk()
{
    return onMessageThread ([] { return SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey, "(none)"); });
}

//==============================================================================
void EditorEndToEndFixture::SetUp()
{
    onMessageThread ([this]
    {
        processor = std::make_unique<TolvarAudioProcessor>();
        openEditor();
    });
}

void EditorEndToEndFixture::TearDown()
{
    onMessageThread ([this]
    {
        // The editor goes first, as the processor created it; the theme is put back so the next
        // test starts from the default.
        editor.reset();
        processor.reset();
        SettingsFile::saveThemeSetting (SettingsFile::defaultThemeName);
    });

    // Off the message thread, so JUCE can finish closing the web view while this waits.
    expectNoDescendantsLeft();
}

void EditorEndToEndFixture::openEditor()
{
    editor.reset (processor->createEditorIfNeeded());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
}

void EditorEndToEndFixture::closeEditor()
{
    onMessageThread ([this] { editor.reset(); });
}

juce::WebBrowserComponent* EditorEndToEndFixture::findWebView() const
{
    // The first web view among the editor's direct children; null while the editor is closed or
    // has none yet.
    if (editor != nullptr)
        for (auto* child : editor->getChildren())
            if (auto* web = dynamic_cast<juce::WebBrowserComponent*> (child))
                return web;

    return nullptr;
}

void EditorEndToEndFixture::run (const juce::String& script)
{
    // Without a web view at that moment the script is dropped unrun.
    juce::MessageManager::callAsync ([this, script]
    {
        if (auto* web = findWebView())
            web->evaluateJavascript (script);
    });
}

void EditorEndToEndFixture::navigate (const juce::String& url)
{
    run ("window.location.href = " + jsString (url) + ";");
}

// JUCE's Linux web view answers every evaluation, also those without a
// callback, and hands each answer to the oldest callback waiting; so an answer
// may reach another evaluation's callback. Each answer carries its tag,
// whichever callback receives it, and the question is asked again until the
// answer with the right tag has come. Answers travel percent-encoded, as the
// helper's pipe only carries ASCII safely.
juce::var EditorEndToEndFixture::read (const juce::String& expression)
{
    // Example: expression "1+1" with tag 7 makes the page answer "tolvar-e2e:7:2".
    const auto tag = juce::String (++lastTag);
    const auto script = "'" + answerPrefix + tag + ":' + encodeURIComponent(JSON.stringify(" + expression + "))";
    const auto deadline = Clock::now() + 10s;

    while (Clock::now() < deadline)
    {
        // Captures a copy of the shared pointer, so the callbacks keep the map alive.
        juce::MessageManager::callAsync ([this, script, answers = answers]
        {
            // Three evaluations a round leave spare callbacks for this round's answer when an
            // earlier answer takes the oldest one.
            if (auto* web = findWebView())
                for (int copy = 0; copy < 3; ++copy)
                    web->evaluateJavascript (script, [answers] (juce::WebBrowserComponent::EvaluationResult result)
                    {
                        if (const auto* value = result.getResult())
                            answers->add (value->toString());
                    });
        });

        // No answer within 300 ms: the question is asked again, up to the 10 s deadline.
        if (waitUntil ([&] { return answers->has (tag); }, 300ms))
            return answers->take (tag);
    }

    return {};
}

void EditorEndToEndFixture::waitForLoad (int loads)
{
    // Counts load lines, since the log keeps those of earlier editors.
    ASSERT_TRUE (waitUntil ([=] { return logCount (pageLoadedLine()) >= loads; }, 30s)) << readLog().joinIntoString ("\n");

    // The page runs in the helper: unless the leak check sees it now, its
    // finding nothing after the close proves nothing.
    ASSERT_FALSE (findWebViewHelpers().empty()) << "the page has loaded but no web view helper is seen below this process\n"
                                                << describeDescendants();
}

void EditorEndToEndFixture::waitForStartUpCommand (int loads)
{
    // The result is ignored: a page that sends no start-up command costs 5 s, not a failure.
    waitUntil ([=] { return logCount ("handleCustomUrl: tolvar://requestPresetList") >= loads; }, 5s);
}

float EditorEndToEndFixture::normalisedValueOf (const char* id)
{
    return onMessageThread ([this, id] { return processor->apvts.getParameter (id)->getValue(); });
}

//==============================================================================
void EditorEndToEndFixture::Answers::add (const juce::String& text)
{
    if (! text.startsWith (answerPrefix))
        return;

    const auto rest = text.substring (answerPrefix.length());
    const std::lock_guard lock (mutex);
    // Example: "tolvar-e2e:7:%222%22" stores "%222%22" under "7"; a second answer of that tag
    // overwrites it.
    byTag[rest.upToFirstOccurrenceOf (":", false, false)] = rest.fromFirstOccurrenceOf (":", false, false);
}

bool EditorEndToEndFixture::Answers::has (const juce::String& tag)
{
    const std::lock_guard lock (mutex);
    return byTag.count (tag) > 0;
}

juce::var EditorEndToEndFixture::Answers::take (const juce::String& tag)
{
    const std::lock_guard lock (mutex);
    // Percent-decoding then JSON: "%222%22" becomes the string "2".
    return juce::JSON::fromString (juce::URL::removeEscapeChars (byTag[tag]));
}
