// The editor with its real web view, under a virtual X display. The page is
// whatever the build embeds; the tests speak only the bridge protocol to it:
// they wrap the page functions that native scripts call, listen on JUCE's
// backend object and send "tolvar://" navigations through evaluateJavascript.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <optional>
#include <thread>

#include "editor/SettingsFile.h"
#include "editor/ThemeTable.h"
#include "tests/editor/EditorEndToEndFixture.h"

namespace
{
using namespace std::chrono_literals;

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
class EditorEndToEnd : public EditorEndToEndFixture
{
protected:
    // Waits for the page's nth load, puts the probe in before the second
    // value push, then waits for the page's own start-up command.
    void waitForPage (int loads = 1)
    {
        waitForLoad (loads);
        ASSERT_TRUE (waitUntil ([this]
        {
            run (probeScript); // does nothing once the probe is in
            return read ("!!window.__probe") == juce::var (true);
        }, 10s));
        waitForStartUpCommand (loads);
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

    int lastInvocation = 0;
};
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

    // Each tick: the waveform when there is one, then the meters in order; the
    // tick after the second run has the meters alone.
    const juce::String ticks ("\"waveform\", \"scMeter\", \"scPeak\", \"tgStep\", \"limiterGR\", "
                              "\"waveform\", \"scMeter\", \"scPeak\", \"tgStep\", \"limiterGR\", \"scMeter\"");
    juce::var state;
    const auto sawTicks = waitUntil ([&]
    {
        state = probe();
        return juce::JSON::toString (state["eventOrder"], true).contains (ticks);
    }, 10s);
    EXPECT_TRUE (sawTicks) << juce::JSON::toString (state["eventOrder"], true);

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

TEST_F (EditorEndToEnd, NativeArgumentsArriveAsNumbersTheNativeSideCanHold)
{
    waitForPage();

    // What JSON.stringify writes in full (twenty or more integer digits), and
    // what only a raw message can hold (any exponent), each as the name that
    // the preset callback logs: the value the bounded form means.
    struct Case { const char* argument; bool raw; juce::var value; };
    const Case cases[] {
        { "10000000000000000000",         false, 1.0e19 },
        { "-123456789012345678901.5",     false, -123456789012345678901.5 },
        { "4096",                         false, 4096 },
        { "123456789012345678901234",     true,  1.23456789012345678901234e23 },
        { "1e-99999999999",               true,  0 },
        { "1e99999999999",                true,  juce::var() },
    };

    // What a page that bypasses JUCE's own writing would post.
    const auto postRaw = [this] (const juce::String& params)
    {
        run ("window.__JUCE__.postMessage('{\"eventId\":\"__juce__invoke\",\"payload\":"
             "{\"name\":\"juce_invoke\",\"params\":" + params.replace ("'", "\"")
             + ",\"resultId\":" + juce::String (++lastInvocation) + "}}');");
    };

    for (const auto& c : cases)
    {
        const juce::String params = "['loadPreset', [" + juce::String (c.argument) + "]]";

        if (c.raw)
            postRaw (params);
        else
            invokeNative (params);

        const auto line = "PresetManager: loading preset '" + c.value.toString() + "'";
        EXPECT_TRUE (waitUntil ([&] { return logHas (line); }, 5s)) << c.argument << " should log " << line;
    }

    // Text that is not JSON goes nowhere, and the page can put the guard aside
    // neither by assignment nor by defining the property again.
    EXPECT_EQ (read ("JSON.stringify (Object.getOwnPropertyDescriptor (window.__JUCE__, 'postMessage'))").toString(),
               "{\"writable\":false,\"enumerable\":true,\"configurable\":false}");

    const auto calls = logCount ("Native: juce_invoke called");
    const auto infinities = logCount ("PresetManager: loading preset ''");
    run ("window.__JUCE__.postMessage('{\"eventId\":');"
         "try { window.__JUCE__.postMessage = function () {}; } catch (e) {}"
         "try { Object.defineProperty (window.__JUCE__, 'postMessage', { value: function () {} }); } catch (e) {}");
    postRaw ("['loadPreset', [1e99999999999]]");
    invokeNative ("['loadPreset', ['after']]");
    EXPECT_TRUE (waitUntil ([] { return logHas ("PresetManager: loading preset 'after'"); }, 5s));
    EXPECT_TRUE (waitUntil ([&] { return logCount ("PresetManager: loading preset ''") == infinities + 1; }, 5s));
    EXPECT_EQ (logCount ("Native: juce_invoke called"), calls + 2);
}

TEST_F (EditorEndToEnd, AStoredThemeNameReachesTheNextEditorIntact)
{
    waitForPage();

    const juce::String awkward = "O'Neil \\ \"x\"\n');" + juce::String::charToString (0x2028) + "end";
    const auto encoded = read ("encodeURIComponent(" + jsString (awkward) + ")").toString();
    navigate ("tolvar://setTheme?name=" + encoded);
    ASSERT_TRUE (waitUntil ([&] { return themeOnDisk() == awkward; }, 5s)) << themeOnDisk() << "\n" << readLog().joinIntoString ("\n");

    closeEditor();
    expectNoDescendantsLeft();
    onMessageThread ([this] { openEditor(); });

    waitForPage (2);
    ASSERT_TRUE (waitForPageCall ("applyThemeFromNative", 0, 3s));
    EXPECT_EQ (pageCalls ("applyThemeFromNative").getLast()[1].toString(), awkward);

    // No such theme: the sheet is the default one.
    EXPECT_EQ (computedProperty ("--primary"), "#00bfff");
}

// Markup JUCE would keep as elements and write back in another form, or in
// one that crashes the next reader: refused, and the next editor opens on the
// theme stored before.
TEST_F (EditorEndToEnd, AThemeNameThatWouldNotReadBackIsRefused)
{
    waitForPage();

    navigate ("tolvar://setTheme?name=Acid");
    ASSERT_TRUE (waitUntil ([&] { return themeOnDisk() == "Acid"; }, 5s)) << readLog().joinIntoString ("\n");

    const juce::String markup = "<a>t<b><c/></b></a>";
    navigate ("tolvar://setTheme?name=" + read ("encodeURIComponent(" + jsString (markup) + ")").toString());
    ASSERT_TRUE (waitUntil ([&] { return logHas ("[Skin] ERROR - could not write theme " + markup + " to "
                                                 + SettingsFile::getSettingsFile()->getFile().getFullPathName()); }, 5s))
        << readLog().joinIntoString ("\n");
    EXPECT_EQ (themeOnDisk(), "Acid");

    closeEditor();
    expectNoDescendantsLeft();
    onMessageThread ([this] { openEditor(); });

    waitForPage (2);
    ASSERT_TRUE (waitForPageCall ("applyThemeFromNative", 0, 3s));
    EXPECT_EQ (pageCalls ("applyThemeFromNative").getLast()[1].toString(), "Acid");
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
    // The load is logged after the last look that did not find it, and the
    // second push is due 500 ms after the load.
    std::optional<Clock::time_point> notYetLoaded;
    ASSERT_TRUE (waitUntil ([&]
    {
        const auto now = Clock::now();

        if (logHas (pageLoadedLine()))
            return true;

        notYetLoaded = now;
        return false;
    }, 30s));

    // Only the start of the close matters: once the editor is being destroyed
    // nothing else runs on the message thread, however long JUCE then waits
    // for the web view's helper.
    const auto closing = onMessageThread ([this]
    {
        const auto start = Clock::now();
        editor.reset();
        return start;
    });

    // A machine too busy to begin the close well before the push is due cannot
    // show that the push is dropped: the case is inconclusive there, not failed.
    // (50 ms spare for the millisecond clock of JUCE's timers.)
    if (! notYetLoaded.has_value())
        GTEST_SKIP() << "The page had loaded before the test began to watch for it";

    if (const auto late = std::chrono::duration_cast<std::chrono::milliseconds> (closing - *notYetLoaded); late >= 450ms)
        GTEST_SKIP() << "The close began " << late.count() << " ms after the page was last seen not yet loaded; "
                     << "the second push is due 500 ms after the load";

    // With freed memory scribbled over, a late push would crash here.
    std::this_thread::sleep_for (1s);

    const auto log = readLog();
    EXPECT_EQ (log[log.size() - 1], "--- Tolvar Editor Destroyed ---") << log.joinIntoString ("\n");

    // And the processor takes a new editor as before.
    onMessageThread ([this] { openEditor(); });
    EXPECT_TRUE (waitUntil ([] { return logCount (pageLoadedLine()) == 2; }, 30s));
}
