// The editor with its real web view, under a virtual X display. The page is
// whatever the build embeds; the tests speak only the bridge protocol to it:
// they wrap the page functions that native scripts call, listen on JUCE's
// backend object and send "tolvar://" navigations through evaluateJavascript.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/TolvarAudioProcessor.h"
#include "core/TolvarLog.h"
#include "editor/SettingsFile.h"
#include "editor/ThemeTable.h"
#include "tests/support/TestHome.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

//==============================================================================
// Processes started below this one: the web view's helper and WebKit's own.
// This process is their subreaper, so none of them escapes to init.
std::vector<pid_t> findDescendants()
{
    std::map<pid_t, std::vector<pid_t>> children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        // The parent follows the command name, which may hold blanks and brackets.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (fields.size() > 2)
            children[(pid_t) fields[1].getIntValue()].push_back ((pid_t) pid);
    }

    std::vector<pid_t> found;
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

void reapFinishedChildren()
{
    while (::waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
}

// Gives the processes a moment to end by themselves, then kills what is left.
void endDescendants (std::chrono::milliseconds grace)
{
    const auto deadline = Clock::now() + grace;

    while (Clock::now() < deadline)
    {
        reapFinishedChildren();

        if (findDescendants().empty())
            return;

        std::this_thread::sleep_for (50ms);
    }

    for (auto pid : findDescendants())
        ::kill (pid, SIGKILL);

    const auto killDeadline = Clock::now() + 3s;

    while (! findDescendants().empty() && Clock::now() < killDeadline)
    {
        reapFinishedChildren();
        std::this_thread::sleep_for (20ms);
    }
}

//==============================================================================
// Runs fn on the message thread and waits for it, at most 10 s.
template <typename Fn>
auto onMessageThread (Fn&& fn) -> decltype (fn())
{
    using Result = decltype (fn());
    auto task = std::make_shared<std::packaged_task<Result()>> (std::forward<Fn> (fn));
    auto future = task->get_future();

    juce::MessageManager::callAsync ([task] { (*task)(); });

    if (future.wait_for (10s) != std::future_status::ready)
    {
        // The message thread is stuck: nothing later can run either.
        ADD_FAILURE() << "The message thread did not answer within 10 s";
        endDescendants (0ms);
        std::_Exit (2);
    }

    return future.get();
}

template <typename Predicate>
bool waitUntil (Predicate&& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;

    for (;;)
    {
        if (predicate())
            return true;

        if (Clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (20ms);
    }
}

juce::StringArray readLog()
{
    juce::StringArray lines;
    lines.addLines (TolvarLog::getLogFile().loadFileAsString().trimEnd());
    return lines;
}

bool logHas (const juce::String& line)
{
    return readLog().contains (line);
}

int logCount (const juce::String& line)
{
    int count = 0;

    for (const auto& each : readLog())
        count += each == line ? 1 : 0;

    return count;
}

// A JavaScript string literal of plain ASCII, which the helper's pipe carries intact.
juce::String jsString (const juce::String& text)
{
    return juce::JSON::toString (text, juce::JSON::FormatOptions().withEncoding (juce::JSON::Encoding::ascii));
}

juce::String pageLoadedLine()
{
    return "Web Page Finished Loading: " + juce::WebBrowserComponent::getResourceProviderRoot();
}

// Records what reaches the page, in arrival order. The preset replies are
// replaced rather than wrapped, as the page may answer them with dialogs.
constexpr const char* probeScript = R"js(
(function () {
  if (window.__probe) return 'present';
  var probe = window.__probe = { log: [], events: {}, eventOrder: [], completions: [] };
  var pageSetParameterValue = window.setParameterValue;
  window.setParameterValue = function (id, value) {
    probe.log.push(['setParameterValue', id, value]);
    if (typeof pageSetParameterValue === 'function') pageSetParameterValue.apply(this, arguments);
  };
  ['applyThemeFromNative', 'setSampleRateFromNative', 'onPresetSaved', 'onPresetLoaded',
   'onPresetDeleted', 'onPresetError', 'onPresetListReceived'].forEach(function (name) {
    window[name] = function () { probe.log.push([name].concat(Array.prototype.slice.call(arguments))); };
  });
  ['waveform', 'scMeter', 'scPeak', 'tgStep', 'limiterGR'].forEach(function (id) {
    probe.events[id] = [];
    window.__JUCE__.backend.addEventListener(id, function (payload) {
      probe.eventOrder.push(id);
      probe.events[id].push(payload);
    });
  });
  window.__JUCE__.backend.addEventListener('__juce__complete', function (c) { probe.completions.push(c); });
  return 'installed';
})();
)js";

//==============================================================================
class EditorEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        onMessageThread ([this]
        {
            processor = std::make_unique<TolvarAudioProcessor>();
            openEditor();
        });
    }

    void TearDown() override
    {
        onMessageThread ([this]
        {
            editor.reset();
            processor.reset();
            SettingsFile::saveThemeSetting (SettingsFile::defaultThemeName);
        });

        endDescendants (5s);
        EXPECT_TRUE (findDescendants().empty());
    }

    // As a host does it: the processor's editor in a window of its own.
    void openEditor()
    {
        editor.reset (processor->createEditorIfNeeded());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void closeEditor()
    {
        onMessageThread ([this] { editor.reset(); });
    }

    juce::WebBrowserComponent* findWebView() const
    {
        if (editor != nullptr)
            for (auto* child : editor->getChildren())
                if (auto* web = dynamic_cast<juce::WebBrowserComponent*> (child))
                    return web;

        return nullptr;
    }

    // Fire and forget: the page runs the script, nobody waits for its value.
    void run (const juce::String& script)
    {
        juce::MessageManager::callAsync ([this, script]
        {
            if (auto* web = findWebView())
                web->evaluateJavascript (script);
        });
    }

    void navigate (const juce::String& url)
    {
        run ("window.location.href = " + jsString (url) + ";");
    }

    // The value of a JavaScript expression, or void after 10 s.
    //
    // JUCE's Linux web view answers every evaluation, also those without a
    // callback, and hands each answer to the oldest callback waiting; so an
    // answer may reach another evaluation's callback. Each answer carries its
    // tag, whichever callback receives it, and the question is asked again
    // until the answer with the right tag has come. Answers travel
    // percent-encoded, as the helper's pipe only carries ASCII safely.
    juce::var read (const juce::String& expression)
    {
        const auto tag = juce::String (++lastTag);
        const auto script = "'" + answerPrefix + tag + ":' + encodeURIComponent(JSON.stringify(" + expression + "))";
        const auto deadline = Clock::now() + 10s;

        while (Clock::now() < deadline)
        {
            juce::MessageManager::callAsync ([this, script, answers = answers]
            {
                if (auto* web = findWebView())
                    for (int copy = 0; copy < 3; ++copy)
                        web->evaluateJavascript (script, [answers] (juce::WebBrowserComponent::EvaluationResult result)
                        {
                            if (const auto* value = result.getResult())
                                answers->add (value->toString());
                        });
            });

            if (waitUntil ([&] { return answers->has (tag); }, 300ms))
                return answers->take (tag);
        }

        return {};
    }

    // Answers by their tag, from whichever callback they reached.
    struct Answers
    {
        void add (const juce::String& text)
        {
            if (! text.startsWith (answerPrefix))
                return;

            const auto rest = text.substring (answerPrefix.length());
            const std::lock_guard lock (mutex);
            byTag[rest.upToFirstOccurrenceOf (":", false, false)] = rest.fromFirstOccurrenceOf (":", false, false);
        }

        bool has (const juce::String& tag)
        {
            const std::lock_guard lock (mutex);
            return byTag.count (tag) > 0;
        }

        juce::var take (const juce::String& tag)
        {
            const std::lock_guard lock (mutex);
            return juce::JSON::fromString (juce::URL::removeEscapeChars (byTag[tag]));
        }

        std::mutex mutex;
        std::map<juce::String, juce::String> byTag;
    };

    inline static const juce::String answerPrefix { "tolvar-e2e:" };
    int lastTag = 0;
    int lastInvocation = 0;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();

    // Waits for the page's nth load, then for its own start-up command, which
    // would otherwise race with the test's navigations.
    void waitForPage (int loads = 1)
    {
        ASSERT_TRUE (waitUntil ([=] { return logCount (pageLoadedLine()) >= loads; }, 30s)) << readLog().joinIntoString ("\n");
        ASSERT_TRUE (waitUntil ([this]
        {
            run (probeScript); // does nothing once the probe is in
            return read ("!!window.__probe") == juce::var (true);
        }, 10s));
        waitUntil ([=] { return logCount ("handleCustomUrl: tolvar://requestPresetList") >= loads; }, 5s);
        std::this_thread::sleep_for (300ms);
    }

    juce::var probe()
    {
        return read ("window.__probe");
    }

    // The probe's log entries that follow the first `skip` ones.
    juce::Array<juce::var> pageCalls (const juce::String& name, int skip = 0)
    {
        const auto entries = probe()["log"];
        juce::Array<juce::var> calls;

        for (int i = skip; i < entries.size(); ++i)
            if (entries[i][0].toString() == name)
                calls.add (entries[i]);

        return calls;
    }

    int probeLogSize() { return probe()["log"].size(); }

    // Calls the native function "juce_invoke" as JUCE's own page library does.
    void invokeNative (const juce::String& argumentsArray)
    {
        run ("window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'juce_invoke', params: "
             + argumentsArray + ", resultId: " + juce::String (++lastInvocation) + " });");
    }

    bool waitForPageCall (const juce::String& name, int skip, std::chrono::milliseconds timeout = 5s)
    {
        return waitUntil ([&] { return ! pageCalls (name, skip).isEmpty(); }, timeout);
    }

    juce::String computedProperty (const juce::String& property)
    {
        return read ("getComputedStyle(document.documentElement).getPropertyValue('" + property + "').trim()").toString();
    }

    float normalisedValueOf (const char* id)
    {
        return onMessageThread ([this, id] { return processor->apvts.getParameter (id)->getValue(); });
    }

    std::unique_ptr<TolvarAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::String themeOnDisk()
{
    return onMessageThread ([] { return SettingsFile::createSettingsFile()->getValue (SettingsFile::themeNameKey, "(none)"); });
}
} // namespace

//==============================================================================
TEST_F (EditorEndToEnd, PageGetsEveryValueThenTheThemeThenTheSampleRate)
{
    waitForPage();

    // The probe came after the first push; the one 500 ms after the load must be seen whole.
    ASSERT_TRUE (waitForPageCall ("setSampleRateFromNative", 0, 3s));

    const auto entries = probe()["log"];
    const auto& parameters = processor->getParameters();
    int themeIndex = -1;

    for (int i = 0; i < entries.size(); ++i)
        if (entries[i][0] == juce::var ("applyThemeFromNative"))
            themeIndex = i;

    ASSERT_GE (themeIndex, parameters.size());
    ASSERT_EQ (entries[themeIndex], juce::JSON::parse ("[\"applyThemeFromNative\", \"Industrial\"]"));
    ASSERT_EQ (entries[themeIndex + 1], juce::JSON::parse ("[\"setSampleRateFromNative\", 0]"));

    // The parameters, in their order, right before the theme.
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& entry = entries[themeIndex - parameters.size() + i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);

        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (entry[1].toString(), parameter->paramID);
        EXPECT_NEAR ((double) entry[2], parameter->getValue(), 1.0e-5) << parameter->paramID;
    }
}

TEST_F (EditorEndToEnd, ParameterChangesTravelBothWays)
{
    waitForPage();

    // Page to native, and the echo back.
    auto skip = probeLogSize();
    navigate ("tolvar://setParameterValue?id=gain&val=0.25");
    EXPECT_TRUE (waitUntil ([this] { return juce::exactlyEqual (normalisedValueOf ("gain"), 0.25f); }, 5s));
    ASSERT_TRUE (waitForPageCall ("setParameterValue", skip));
    EXPECT_EQ (pageCalls ("setParameterValue", skip).getFirst(), juce::JSON::parse ("[\"setParameterValue\", \"gain\", 0.25]"));
    EXPECT_TRUE (logHas ("handleCustomUrl: tolvar://setParameterValue?id=gain&val=0.25"));

    // The command navigation was cancelled: the page is the one the probe is in.
    EXPECT_EQ (read ("window.__probe ? 'same page' : 'reloaded'"), juce::var ("same page"));

    // Host automation from a thread of its own reaches the page too.
    skip = probeLogSize();
    std::thread automation ([this] { processor->apvts.getParameter ("drive")->setValueNotifyingHost (0.5f); });
    automation.join();
    EXPECT_TRUE (waitUntil ([&]
    {
        for (const auto& call : pageCalls ("setParameterValue", skip))
            if (call[1] == juce::var ("drive") && juce::exactlyEqual ((double) call[2], 0.5))
                return true;

        return false;
    }, 5s));
}

TEST_F (EditorEndToEnd, FeedSendsTheWaveformInRunsAndTheFourMeters)
{
    waitForPage();

    // No audio runs here, so these are the only samples in the ring.
    onMessageThread ([this]
    {
        processor->scMeterValue = -0.5f;
        processor->scPeakValue = 0.25f;
        processor->currentGateStep = 3;
        processor->limiterGainReduction = 0.8f;

        for (int i = 0; i < 300; ++i)
            processor->pushWaveformSample ((float) i / 1000.0f);
    });

    ASSERT_TRUE (waitUntil ([this] { return probe()["events"]["waveform"].size() >= 2; }, 5s));

    const auto state = probe();
    const auto& runs = state["events"]["waveform"];
    ASSERT_EQ (runs.size(), 2);
    ASSERT_EQ (runs[0].size(), 256);
    ASSERT_EQ (runs[1].size(), 44);

    for (int i = 0; i < 300; ++i)
    {
        const auto& sample = i < 256 ? runs[0][i] : runs[1][i - 256];
        ASSERT_NEAR ((double) sample, (double) ((float) i / 1000.0f), 1.0e-9) << i;
    }

    EXPECT_EQ (state["events"]["scMeter"].getArray()->getLast(), juce::var (-0.5));
    EXPECT_EQ (state["events"]["scPeak"].getArray()->getLast(), juce::var (0.25));
    EXPECT_EQ (state["events"]["tgStep"].getArray()->getLast(), juce::var (3));
    EXPECT_NEAR ((double) state["events"]["limiterGR"].getArray()->getLast(), 0.8, 1.0e-6);

    // Each tick: the waveform when there is one, then the meters in order.
    const auto order = juce::JSON::toString (state["eventOrder"], true);
    EXPECT_TRUE (order.contains ("\"waveform\", \"scMeter\", \"scPeak\", \"tgStep\", \"limiterGR\", \"waveform\", \"scMeter\", \"scPeak\", \"tgStep\", \"limiterGR\", \"scMeter\""))
        << order;

    juce::File artefacts (TOLVAR_BINARY_DIR "/artifacts");
    artefacts.createDirectory();
    const auto shot = artefacts.getChildFile ("editor.png");
    juce::ChildProcess screenshot;
    ASSERT_TRUE (screenshot.start (juce::StringArray { "import", "-window", "root", shot.getFullPathName() }));
    const auto output = screenshot.readAllProcessOutput();
    EXPECT_TRUE (screenshot.waitForProcessToFinish (15000));
    screenshot.kill();
    EXPECT_TRUE (shot.existsAsFile()) << output;
}

TEST_F (EditorEndToEnd, PresetsRoundTripThroughUrlCommands)
{
    waitForPage();

    const auto send = [this] (const juce::String& url, const juce::String& reply)
    {
        const auto skip = probeLogSize();
        navigate (url);
        EXPECT_TRUE (waitForPageCall (reply, skip)) << url << "\n" << readLog().joinIntoString ("\n");
        return pageCalls (reply, skip);
    };

    navigate ("tolvar://setParameterValue?id=gain&val=0.25");
    ASSERT_TRUE (waitUntil ([this] { return juce::exactlyEqual (normalisedValueOf ("gain"), 0.25f); }, 5s));

    send ("tolvar://savePreset?name=E2E%20Preset", "onPresetSaved");

    navigate ("tolvar://setParameterValue?id=gain&val=0.75");
    ASSERT_TRUE (waitUntil ([this] { return juce::exactlyEqual (normalisedValueOf ("gain"), 0.75f); }, 5s));

    send ("tolvar://loadPreset?name=E2E+Preset", "onPresetLoaded");
    EXPECT_EQ (normalisedValueOf ("gain"), 0.25f);

    // Names that would end a script's string early, or that are not ASCII, arrive intact.
    const juce::String awkward ("it's \"x\" ');x=(1");
    const juce::String international (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x9c\x93"));

    for (const auto& name : { awkward, international })
        send ("tolvar://savePreset?name=" + read ("encodeURIComponent(" + jsString (name) + ")").toString(), "onPresetSaved");

    const auto lists = send ("tolvar://requestPresetList", "onPresetListReceived");
    ASSERT_FALSE (lists.isEmpty());
    const auto names = lists.getLast()[1];

    for (const auto& name : { juce::String ("E2E Preset"), awkward, international })
        EXPECT_TRUE (names.getArray()->contains (name)) << name << " in " << juce::JSON::toString (names);

    send ("tolvar://deletePreset?name=E2E%20Preset", "onPresetDeleted");

    const auto errors = send ("tolvar://loadPreset?name=E2E%20Preset", "onPresetError");
    ASSERT_FALSE (errors.isEmpty());
    EXPECT_EQ (errors.getFirst(), juce::JSON::parse ("[\"onPresetError\", \"Preset not found\"]"));
}

TEST_F (EditorEndToEnd, ThemeCommandsChangeTheServedSheet)
{
    waitForPage();
    EXPECT_EQ (computedProperty ("--primary"), "#00bfff");

    navigate ("tolvar://setTheme?name=Ocean%20Deep");
    EXPECT_TRUE (waitUntil ([this] { return computedProperty ("--primary") == "#00f3ff"; }, 5s));

    // All nine properties as the sheet of the theme gives them.
    juce::StringArray sheetLines;
    sheetLines.addLines (ThemeTable::generateStyleSheet ("Ocean Deep"));

    sheetLines.removeRange (0, 1);
    sheetLines.removeRange (sheetLines.size() - 1, 1);
    ASSERT_EQ (sheetLines.size(), 9);

    for (const auto& line : sheetLines)
    {
        EXPECT_EQ (computedProperty (line.upToFirstOccurrenceOf (":", false, false)),
                   line.fromFirstOccurrenceOf (": ", false, false).dropLastCharacters (1));
    }

    EXPECT_EQ (themeOnDisk(), "Ocean Deep");
    EXPECT_TRUE (logHas ("Bridge: setTheme 'Ocean Deep'"));

    // The native function changes the theme for this editor only.
    invokeNative ("['setTheme', ['Acid']]");
    EXPECT_TRUE (waitUntil ([this] { return computedProperty ("--primary") == "#bfff00"; }, 5s));
    EXPECT_EQ (themeOnDisk(), "Ocean Deep");
    EXPECT_TRUE (logHas ("Native: setTheme 'Acid'"));
}

TEST_F (EditorEndToEnd, NativeFunctionReachesThePresetCallbacks)
{
    waitForPage();
    const auto skip = probeLogSize();

    // Without a payload, or by another letter case: nothing but the completion.
    invokeNative ("['savePreset']");
    invokeNative ("['SavePreset', ['x']]");
    // The list does not read its payload; names are not percent-decoded.
    invokeNative ("['requestPresetList']");
    invokeNative ("['loadPreset', ['My%20Preset']]");

    EXPECT_TRUE (waitUntil ([this] { return probe()["completions"].size() >= 4; }, 5s));
    EXPECT_TRUE (waitForPageCall ("onPresetError", skip));

    const auto completions = probe()["completions"];

    for (int i = 0; i < completions.size(); ++i)
        EXPECT_TRUE (completions[i]["result"].isVoid()) << juce::JSON::toString (completions[i]);

    EXPECT_EQ (pageCalls ("onPresetListReceived", skip).size(), 1);
    EXPECT_EQ (pageCalls ("onPresetError", skip), juce::Array<juce::var> (juce::JSON::parse ("[\"onPresetError\", \"Preset not found\"]")));
    EXPECT_TRUE (pageCalls ("onPresetSaved", skip).isEmpty());
    EXPECT_TRUE (logHas ("Native: dispatching callback: SavePreset"));
    EXPECT_TRUE (logHas ("PresetManager: loading preset 'My%20Preset'"));
    EXPECT_FALSE (logHas ("PresetManager: saving preset 'x'"));
}

TEST_F (EditorEndToEnd, AStoredThemeNameReachesTheNextEditorIntact)
{
    waitForPage();

    const juce::String awkward = "O'Neil \\ \"x\"\n');" + juce::String::charToString (0x2028) + "end";
    const auto encoded = read ("encodeURIComponent(" + jsString (awkward) + ")").toString();
    navigate ("tolvar://setTheme?name=" + encoded);
    ASSERT_TRUE (waitUntil ([&] { return themeOnDisk() == awkward; }, 5s)) << themeOnDisk() << "\n" << readLog().joinIntoString ("\n");

    closeEditor();
    endDescendants (5s);
    onMessageThread ([this] { openEditor(); });

    waitForPage (2);
    ASSERT_TRUE (waitForPageCall ("applyThemeFromNative", 0, 3s));
    EXPECT_EQ (pageCalls ("applyThemeFromNative").getLast()[1].toString(), awkward);

    // No such theme: the sheet is the default one.
    EXPECT_EQ (computedProperty ("--primary"), "#00bfff");
}

TEST_F (EditorEndToEnd, ClosingBeforeTheWebViewExistsLeavesNothingBehind)
{
    std::this_thread::sleep_for (100ms);
    closeEditor();
    std::this_thread::sleep_for (600ms);

    const auto log = readLog();
    EXPECT_TRUE (log.contains ("--- Tolvar Editor Destroyed ---"));

    for (const auto& line : log)
        EXPECT_FALSE (line.startsWith ("Deferred Init: ")) << line;

    EXPECT_TRUE (findDescendants().empty());
}

TEST_F (EditorEndToEnd, ClosingRightAfterTheLoadDropsTheSecondPush)
{
    ASSERT_TRUE (waitUntil ([] { return logHas (pageLoadedLine()); }, 30s));
    const auto loaded = Clock::now();
    closeEditor();
    EXPECT_LT (Clock::now() - loaded, 500ms);

    // With freed memory scribbled over, a late push would crash here.
    std::this_thread::sleep_for (1s);

    const auto log = readLog();
    EXPECT_EQ (log[log.size() - 1], "--- Tolvar Editor Destroyed ---") << log.joinIntoString ("\n");

    // And the processor takes a new editor as before.
    onMessageThread ([this] { openEditor(); });
    EXPECT_TRUE (waitUntil ([] { return logCount (pageLoadedLine()) == 2; }, 30s));
}

//==============================================================================
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    // JUCE runs the web view of a program in a child of the program itself,
    // started with this flag. (A plug-in's helper instead loads the module that
    // holds JUCE, which cannot be an executable.)
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
    {
        // Should the tests crash, the web view goes with them; WebKit's own
        // processes follow it.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (::getppid() == 1)
            return 1;

        return juce_gtkWebkitMain (argc, argv);
    }

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    // A web view helper that dies must fail a test, not end the program.
    ::signal (SIGPIPE, SIG_IGN);

    // Without a window manager some of JUCE's window hints raise X errors,
    // which must not end the program.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // WebKit's processes that lose their parent come to this process, so the
    // tests can end every one of them.
    ::prctl (PR_SET_CHILD_SUBREAPER, 1);

    TestHome::install();
    ::testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI gui;
    int result = 1;

    // The tests wait and poll on a thread of their own while this one runs the message loop.
    std::thread tests ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    endDescendants (2s);
    return result;
}
