// The built Tolvar.vst3's editor as a Linux VST3 host opens it, through the
// SDK's interfaces alone, on the virtual X display: each row in a child
// process of its own with a time limit, so that a crash or a hang fails the
// row. What the host does, and what it must find after: its process as it
// was, whatever happens to the web view's helper and whatever sizes and
// orders it hands the editor.
#include <gtest/gtest.h>

#include "core/PlatformFolders.h"
#include "core/TolvarLog.h"
#include "editor/WebViewPlatformOptions.h"
#include "tests/editor/ChildProgram.h"
#include "tests/editor/HelperEndings.h"
#include "tests/support/HostProcess.h"
#include "tests/support/HostRunLoop.h"
#include "tests/support/TestHome.h"
#include "tests/support/Vst3Editor.h"
#include "tests/support/Vst3Plugin.h"
#include "tests/support/Vst3Row.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <pthread.h>
#include <set>
#include <iostream>
#include <string>

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
using namespace std::chrono_literals;
using Steinberg::ViewRect;

// The largest editor: two 8K screens side by side, or stacked.
constexpr int maxWidth = 15360, maxHeight = 8640;

// The page itself, after JUCE's blank one.
const juce::String pageLoadedLine = "Web Page Finished Loading: juce://";

// The web view made, its helper started and answering.
const juce::String webViewMadeLine = "Deferred Init: TolvarWebComponent created. Adding to editor.";

int countLogLines (const juce::String& line, bool prefix)
{
    juce::StringArray lines;
    lines.addLines (TolvarLog::getLogFile().loadFileAsString());

    int count = 0;
    for (const auto& each : lines)
        count += (prefix ? each.startsWith (line) : each == line) ? 1 : 0;
    return count;
}

std::string describe (const ViewRect& r)
{
    return "{" + std::to_string (r.left) + ", " + std::to_string (r.top) + ", " + std::to_string (r.right) + ", "
         + std::to_string (r.bottom) + "}";
}

bool withinLimits (const ViewRect& r)
{
    return r.getWidth() >= 0 && r.getHeight() >= 0 && r.getWidth() <= maxWidth && r.getHeight() <= maxHeight;
}

// A host with the plug-in's editor: its run loop and the view in its window.
struct EditorHost
{
    explicit EditorHost (Vst3Plugin& plugin) : editor (plugin, runLoop)
    {
        withoutLeakCheckInChildren();
    }

    // Sanitizer build: LeakSanitizer cannot stop the web view's helpers (its
    // tracer crashes among WebKit's threads) as they exit, and what a program
    // that showed the page holds at its end is GLib's and Xlib's (g_malloc, an
    // unloaded module's calloc). Processes started from here inherit it; this
    // one ends without a leak check.
    static void withoutLeakCheckInChildren()
    {
        const auto* options = std::getenv ("ASAN_OPTIONS");
        ::setenv ("ASAN_OPTIONS", ((options != nullptr ? std::string (options) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
    }

    enum class Until { webViewMade, pageLoaded, bridgeOnline };

    // Opens the editor and serves it until its web view is made, its page has
    // loaded, or the page's bridge has reached the product: what went wrong.
    std::string open (Until until = Until::pageLoaded)
    {
        const auto bridge = until == Until::bridgeOnline;
        const auto line = bridge ? HelperEndings::bridgeOnlineLine()
                                 : until == Until::webViewMade ? webViewMadeLine : pageLoadedLine;
        const auto before = countLogLines (line, until == Until::pageLoaded);

        if (! editor.hasWindow())
            return "the host has no window on the display\n";

        if (! editor.open())
            return "the editor did not open\n";

        if (! runLoop.runUntil ([&] { return countLogLines (line, until == Until::pageLoaded) > before; }, HelperEndings::pageTimeout))
            return std::string (bridge ? "the page's bridge did not reach the product\n"
                                       : until == Until::webViewMade ? "the web view was not made\n" : "the page did not load\n");

        return {};
    }

    // Closes the editor and serves until its helper has gone, at most 5 s.
    std::string close()
    {
        editor.close();
        return Vst3Row::unless (runLoop.runUntil ([] { return HostProcess::webViewHelpers().empty(); }, 5s),
                                "a helper outlived its editor by 5 s");
    }

    // Serves until the process holds still (two looks 250 ms apart agree), at
    // most 5 s: threads and processes end a moment after their editor.
    HostProcess::Snapshot settled()
    {
        auto last = HostProcess::take (TestHome::get());
        runLoop.runUntil ([&]
                          {
                              runLoop.runFor (250ms);
                              auto now = HostProcess::take (TestHome::get());
                              const auto still = now.differencesFrom (last).empty();
                              last = std::move (now);
                              return still;
                          },
                          5s);
        return last;
    }

    HostRunLoop runLoop;
    Vst3Editor editor;
};

std::string openingsAndClosings (Vst3Plugin& plugin)
{
    constexpr int openings = 50;
    EditorHost host (plugin);

    std::string failure;
    HostProcess::Snapshot first;

    // The first and the last show the page; those between close as soon as the
    // helper is up, as a host flicking through windows does, which is where each
    // opening leaves what it leaves, and keeps the row's time down.
    for (int i = 0; i < openings && failure.empty(); ++i)
    {
        const auto showsPage = i == 0 || i == openings - 1;
        failure = host.open (showsPage ? EditorHost::Until::pageLoaded : EditorHost::Until::webViewMade) + host.close();
        if (i == 0)
            first = host.settled();
    }

    if (! failure.empty())
        return failure;

    // WebKit keeps its cache and data in the product's one folder, and fills
    // it as it needs (one folder per origin): what it holds is WebKit's.
    const auto webKitFolder = WebViewPlatformOptions::getWebKitDataFolder (PlatformFolders::getLocalAppDataFolder())
                                  .getRelativePathFrom (TestHome::get()).toStdString() + "/";
    const auto leaveOutWebKits = [&] (HostProcess::Snapshot snapshot)
    {
        for (auto it = snapshot.folders.begin(); it != snapshot.folders.end();)
            it = it->rfind (webKitFolder, 0) == 0 ? snapshot.folders.erase (it) : std::next (it);
        return snapshot;
    };

    // A thread of JUCE's that ran after the first closing may have ended since
    // (seen: 3 after the last, 4 after the first): no more than then.
    auto last = leaveOutWebKits (host.settled());
    last.threads = std::max (last.threads, first.threads);

    const auto differences = last.differencesFrom (leaveOutWebKits (first));
    return differences.empty() ? std::string() : "after " + std::to_string (openings) + " openings, against the first:\n" + differences;
}

std::string helperHoldsNothingOfTheHosts (Vst3Plugin& plugin)
{
    // Without close-on-exec, as a host's own files and devices often are.
    const auto held = TestHome::get().getChildFile ("held-by-the-host");
    if (! held.replaceWithText ("x"))
        return "could not write the host's file\n";
    const auto fd = ::open (held.getFullPathName().toRawUTF8(), O_RDONLY);

    EditorHost host (plugin);
    auto failure = host.open();
    const auto helpers = HostProcess::webViewHelpers();
    failure += Vst3Row::unless (helpers.size() == 1, "helpers: " + std::to_string (helpers.size()) + ", not one");

    if (failure.empty())
    {
        // The ends of the two pipes it talks through are its own, not the host's.
        std::string shared;

        for (const auto& [number, target] : HostProcess::descriptorsSharedWith (helpers.front()))
        {
            failure += Vst3Row::unless (target != held.getFullPathName().toStdString(),
                                        "the helper holds the host's file as descriptor " + std::to_string (number));

            // Standard input, output and error stay as the host had them.
            if (number > 2)
                shared += " " + std::to_string (number) + ": " + target;
        }

        failure += Vst3Row::unless (shared.empty(), "the helper holds the host's" + shared);
    }

    ::close (fd);
    return failure + host.close();
}

// As a crash of the web view's helper would end it.
void killHelpers()
{
    for (auto helper : HostProcess::webViewHelpers())
        ::kill (helper, SIGKILL);
}

std::string helperKilled (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    auto failure = host.open (EditorHost::Until::bridgeOnline);
    if (! failure.empty())
        return failure;

    const auto helpers = HostProcess::webViewHelpers();
    if (helpers.empty())
        return "no helper to kill\n";

    for (auto helper : helpers)
        ::kill (helper, SIGKILL);

    // The editor's timer sends the page its events every 33 ms.
    host.runLoop.runFor (2s);
    failure += host.close();

    // The next opening starts a helper of its own and shows the page.
    return failure + host.open (EditorHost::Until::bridgeOnline) + host.close();
}

// The helper gone, the thread of JUCE's web view that reads its replies ends
// rather than reading the pipe's end for ever. (Its name is too long for the
// kernel, which keeps the host's: it is told by the count.)
std::string readerEndsWithTheHelper (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    auto failure = host.open();
    if (! failure.empty())
        return failure;

    const auto withReader = HostProcess::countThreads();

    killHelpers();

    host.runLoop.runUntil ([&] { return HostProcess::countThreads() < withReader; }, 5s);
    failure += Vst3Row::unless (HostProcess::countThreads() == withReader - 1,
                                "threads 5 s after the helper: " + std::to_string (HostProcess::countThreads())
                                    + ", " + std::to_string (withReader) + " with it");
    return failure + host.close();
}

// A SIGPIPE that was pending for the host's thread before the helper went is
// the host's own: the web view takes only those its writes raised.
std::string pendingSigPipeKept (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    auto failure = host.open();
    if (! failure.empty())
        return failure;

    sigset_t sigPipe, previous, pending;
    ::sigemptyset (&sigPipe);
    ::sigaddset (&sigPipe, SIGPIPE);
    ::pthread_sigmask (SIG_BLOCK, &sigPipe, &previous);
    ::pthread_kill (::pthread_self(), SIGPIPE);

    killHelpers();

    // The editor's timer writes to the helper from this thread every 33 ms.
    host.runLoop.runFor (2s);
    ::sigpending (&pending);
    failure += Vst3Row::unless (::sigismember (&pending, SIGPIPE) == 1, "the host's pending SIGPIPE was taken");

    const timespec noWait {};
    ::sigtimedwait (&sigPipe, nullptr, &noWait);
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return failure + host.close();
}

// The pipes to the helper are close-on-exec: another program the host starts
// holds none of them.
std::string otherChildHoldsNoHelperPipe (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    auto failure = host.open();
    const auto helpers = HostProcess::webViewHelpers();
    if (! failure.empty() || helpers.size() != 1)
        return failure + "helpers: " + std::to_string (helpers.size()) + ", not one\n";

    const auto other = ::fork();
    if (other == 0)
    {
        ::execl ("/bin/sleep", "sleep", "30", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    // exec has closed what is close-on-exec once the program runs as sleep.
    host.runLoop.runUntil ([&] { return ChildProgram::commandLineOf (other).startsWith ("sleep"); }, 5s);

    const auto ofHelper = HostProcess::descriptorsOf (helpers.front());
    std::set<std::string> helperPipes;
    for (const auto& [number, target] : ofHelper)
        if (number > 2 && target.rfind ("pipe:", 0) == 0)
            helperPipes.insert (target);

    for (const auto& [number, target] : HostProcess::descriptorsOf (other))
        failure += Vst3Row::unless (number <= 2 || helperPipes.count (target) == 0,
                                    "another child of the host holds the helper's " + target + " as descriptor " + std::to_string (number));

    ::kill (other, SIGKILL);
    ::waitpid (other, nullptr, 0);
    return failure + host.close();
}

std::string sizesWithinLimits (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    auto failure = host.open();
    if (! failure.empty())
        return failure;

    struct Case
    {
        int width, height;
        int expectedWidth, expectedHeight;
    };

    // JUCE's X11 repaint image overflows at 23171 x 23171; its limits keep
    // the editor below that at a display scale of 2 too.
    for (const auto& c : { Case { 23171, 23171, maxWidth, maxHeight },
                           Case { 100000, 100000, maxWidth, maxHeight },
                           Case { maxWidth + 1, maxHeight + 1, maxWidth, maxHeight },
                           Case { maxWidth, maxHeight, maxWidth, maxHeight },
                           Case { maxWidth + 1, 600, maxWidth, 600 },
                           Case { 800, maxHeight + 1, 800, maxHeight } })
    {
        const ViewRect asked { 0, 0, c.width, c.height };
        auto checked = asked;
        host.editor.checkSizeConstraint (checked);
        failure += Vst3Row::unless (checked.getWidth() == c.expectedWidth && checked.getHeight() == c.expectedHeight,
                                    "checkSizeConstraint " + describe (asked) + " gave " + describe (checked));

        host.editor.onSize (asked);
        // JUCE repaints the window at its new size from its message loop.
        host.runLoop.runFor (1s);
        ViewRect size {};
        host.editor.getSize (size);
        failure += Vst3Row::unless (size.getWidth() == c.expectedWidth && size.getHeight() == c.expectedHeight,
                                    "onSize " + describe (asked) + " left the editor at " + describe (size));
    }

    return failure + host.close();
}

// What was harmless before the limits stays so, as JUCE had it.
std::string harmlessControls (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    std::string failure;

    // removed without attached, and a release that follows it.
    if (! host.editor.create())
        return "no view\n";
    host.editor.remove();
    host.editor.release();

    failure += host.open();
    if (! failure.empty())
        return failure;

    for (const auto& asked : { ViewRect { 0, 0, 0, 0 }, ViewRect { 0, 0, -100, -100 }, ViewRect { 500, 400, 100, 100 } })
    {
        auto checked = asked;
        host.editor.checkSizeConstraint (checked);
        failure += Vst3Row::unless (withinLimits (checked), "checkSizeConstraint " + describe (asked) + " gave " + describe (checked));

        host.editor.onSize (asked);
        host.runLoop.runFor (500ms);
        ViewRect size {};
        host.editor.getSize (size);
        failure += Vst3Row::unless (withinLimits (size), "onSize " + describe (asked) + " left the editor at " + describe (size));
    }

    host.editor.onSize ({ 0, 0, 1200, 820 });

    // A second view while the first is open: JUCE gives none, or one that opens and closes.
    {
        Vst3Editor second (plugin, host.runLoop);
        if (second.open())
            host.runLoop.runFor (500ms);
        second.close();
    }

    host.runLoop.runFor (500ms);
    return failure + host.close();
}

std::string terminatedWhileAttached (Vst3Plugin& plugin)
{
    EditorHost host (plugin);
    auto failure = host.open();

    // The wrong order, which some hosts take as a project closes.
    plugin.terminate();
    host.runLoop.runFor (2s);

    // The view, still the host's, is put in its window once more.
    host.editor.remove();
    host.editor.attach();
    host.runLoop.runFor (1s);
    return failure + host.close();
}

std::string standaloneHelperKilled (Vst3Plugin&)
{
    // The standalone program plays the host here; this process only watches.
    EditorHost::withoutLeakCheckInChildren();
    ChildProgram program ({ TOLVAR_STANDALONE_PROGRAM }, TestHome::get().getChildFile ("standalone"));
    if (! program.start())
        return "the program did not start\n";

    if (! program.waitForLog (HelperEndings::bridgeOnlineLine(), HelperEndings::pageTimeout))
        return "the page's bridge did not reach the program\n" + program.describe().toStdString();

    const auto helpers = program.findHelpers();
    if (helpers.empty())
        return "no helper to kill\n";

    for (auto helper : helpers)
        ::kill (helper, SIGKILL);

    const auto endedWithHelper = program.waitForExit (2s);
    std::string failure = Vst3Row::unless (! endedWithHelper, "the program ended within 2 s of its helper, wait status "
                                                                  + std::to_string (program.getWaitStatus()));

    // JUCE quits the program on SIGINT as on a click on its close button.
    program.signal (SIGINT);
    const auto ended = program.waitForExit (15s);
    const auto status = program.getWaitStatus();
    failure += Vst3Row::unless (ended && WIFEXITED (status) && WEXITSTATUS (status) == 0,
                                "asked to quit, the program " + std::string (ended ? "ended with wait status " + std::to_string (status) : "did not end"));

    return failure.empty() ? failure : failure + program.describe().toStdString();
}

TEST (Vst3Editor, OpeningsAndClosingsLeaveTheHostAsItWas)
{
    const std::vector<Vst3Row> rows {
        { "50 openings and closings: the descriptors, threads, child processes and home folders of the first", openingsAndClosings, 1200s },
        { "the helper holds no descriptor the host opened before the editor", helperHoldsNothingOfTheHosts, 120s },
        { "the helper killed: the host lives through 2 s of the editor's timer, the editor closes and opens again", helperKilled, 180s },
        { "the helper killed: the web view's reader thread ends", readerEndsWithTheHelper, 120s },
        { "the helper killed: a SIGPIPE pending for the host's thread stays pending", pendingSigPipeKept, 120s },
        { "another program the host starts holds none of the helper's pipes", otherChildHoldsNoHelperPipe, 120s },
        { "onSize and checkSizeConstraint up to 100000 x 100000: no crash, within the editor's limits", sizesWithinLimits, 180s },
        { "0 x 0, negative and inverted sizes, removed without attached, a second view: harmless", harmlessControls, 120s },
        { "component and controller terminated while the view is attached, then the view attached again", terminatedWhileAttached, 120s },
        { "the standalone program with its helper killed keeps running and ends normally when asked", standaloneHelperKilled, 120s },
    };

    // TOLVAR_EDITOR_ROW=TEXT runs only the rows whose name holds it.
    const auto* only = std::getenv ("TOLVAR_EDITOR_ROW");

    for (auto row : rows)
    {
        if (only != nullptr && row.name.find (only) == std::string::npos)
            continue;

        // WebKit's processes may hold the address space of their own.
        row.headroomBytes = (size_t) 1 << 40;
        // Each row from an empty home, as a user's first start.
        TestHome::clear();
        const auto started = std::chrono::steady_clock::now();
        Vst3Row::runAll ({ row });
        std::cout << "[ timing   ] " << row.name << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count() << " ms" << std::endl;
    }
}

// The host's process as a Linux host's: Xlib ready for the plug-in's threads,
// and X errors from the plug-in's window hints (no window manager here) not
// the end of it. SIGPIPE keeps its default, as in most hosts.
class HostProcessSetUp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ::XInitThreads();
        ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
};

[[maybe_unused]] const auto* const hostProcessSetUp = ::testing::AddGlobalTestEnvironment (new HostProcessSetUp);
} // namespace
