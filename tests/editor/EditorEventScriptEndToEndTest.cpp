// What the editor's feed hands WebKit while its waveform changes every tick.
// WebKit keeps memory for every new script text it is given, so the events
// must reach the page through one text however many are sent; where WebKit
// lacks the call that takes arguments, they arrive as scripts, as before. The
// web view's helper opens WebKit through a stand-in (WebKitCallRecorder.c)
// that records every script and function body it passes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "tests/editor/EditorEndToEndFixture.h"
#include "tests/support/TestHome.h"

namespace
{
using namespace std::chrono_literals;

struct Case
{
    const char* recorder;      // folder of the stand-in for libwebkit2gtk-4.1.so
    const char* eventsGoBy;    // "call" or "run", as the stand-in records them
    bool oneTextForAll;
};

std::ostream& operator<< (std::ostream& out, const Case& c) { return out << c.recorder; }

constexpr const char* probeScript = R"js(
(function () {
  if (window.__waveforms) return;
  window.__waveforms = [];
  window.__JUCE__.backend.addEventListener('waveform', function (samples) { window.__waveforms.push(samples); });
})();
)js";

class EditorEventScriptEndToEnd : public EditorEndToEndFixture,
                                  public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        callLog = TestHome::get().getChildFile (juce::String ("webkit-calls-") + GetParam().recorder + ".log");
        callLog.deleteFile();

        // Set where the helper is started from, and read by the helper alone:
        // this process has opened WebKit already.
        onMessageThread ([this]
        {
            ::setenv ("LD_LIBRARY_PATH", (juce::String (TOLVAR_WEBKIT_CALL_RECORDERS "/") + GetParam().recorder).toRawUTF8(), 1);
            ::setenv ("TOLVAR_WEBKIT_CALL_LOG", callLog.getFullPathName().toRawUTF8(), 1);
        });

        EditorEndToEndFixture::SetUp();
    }

    void TearDown() override
    {
        EditorEndToEndFixture::TearDown();

        onMessageThread ([]
        {
            ::unsetenv ("LD_LIBRARY_PATH");
            ::unsetenv ("TOLVAR_WEBKIT_CALL_LOG");
        });
    }

    juce::StringArray callsSince (int mark)
    {
        juce::StringArray lines;
        lines.addLines (callLog.loadFileAsString());
        lines.removeEmptyStrings();
        lines.removeRange (0, mark);
        return lines;
    }

    juce::File callLog;
};
} // namespace

TEST_P (EditorEventScriptEndToEnd, WaveformsReachThePageThroughOneTextWhereWebKitTakesArguments)
{
    waitForLoad (1);
    ASSERT_TRUE (waitUntil ([this]
    {
        run (probeScript);
        return read ("Array.isArray(window.__waveforms)") == juce::var (true);
    }, 10s));

    const auto mark = callsSince (0).size();
    ASSERT_GT (mark, 0) << "nothing went through the stand-in: " << callLog.getFullPathName();

    // 30 ticks' worth, every sample different: each tick's waveform is new.
    constexpr int runs = 30, runLength = 256;
    onMessageThread ([this]
    {
        for (int i = 0; i < runs * runLength; ++i)
            processor->pushWaveformSample ((float) i / 65536.0f);
    });

    ASSERT_TRUE (waitUntil ([&] { return (int) read ("window.__waveforms.length") >= runs; }, 20s))
        << (int) read ("window.__waveforms.length") << " waveforms reached the page";

    // The page has each run as it was pushed, in order.
    const auto waveforms = read ("window.__waveforms.map(function (w) { return [w.length, w[0], w[w.length - 1]]; })");
    ASSERT_GE (waveforms.size(), runs);

    for (int run = 0; run < runs; ++run)
    {
        ASSERT_EQ ((int) waveforms[run][0], runLength) << run;
        EXPECT_NEAR ((double) waveforms[run][1], (double) ((float) (run * runLength) / 65536.0f), 1.0e-9) << run;
        EXPECT_NEAR ((double) waveforms[run][2], (double) ((float) (run * runLength + runLength - 1) / 65536.0f), 1.0e-9) << run;
    }

    std::set<juce::String> texts;
    int emits = 0, emitsAsExpected = 0;

    for (const auto& line : callsSince (mark))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        ASSERT_EQ (fields.size(), 3) << line;

        if (fields[1] != "1")
            continue;

        ++emits;
        texts.insert (fields[2]);

        if (fields[0] == GetParam().eventsGoBy)
            ++emitsAsExpected;
    }

    EXPECT_EQ (emitsAsExpected, emits) << "events handed to WebKit other than by " << GetParam().eventsGoBy;
    EXPECT_GE (emits, runs);

    if (GetParam().oneTextForAll)
        EXPECT_EQ (texts.size(), 1u) << emits << " events";
    else
        EXPECT_GE (texts.size(), (size_t) runs) << emits << " events";
}

INSTANTIATE_TEST_SUITE_P (Recorders,
                          EditorEventScriptEndToEnd,
                          ::testing::Values (Case { "with-call-async", "call", true },
                                             Case { "without-call-async", "run", false }),
                          [] (const auto& testInfo) { return juce::String (testInfo.param.recorder).replace ("-", "_").toStdString(); });
