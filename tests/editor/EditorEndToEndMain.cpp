// The main of the programs that open the editor with its real web view: the
// message loop runs here while the tests run on a thread of their own.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/editor/EditorEndToEndFixture.h"
#include "tests/support/TestHome.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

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

    std::thread tests ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();

    // Each test has checked for leftovers already; this only keeps the machine clean.
    EditorEndToEndFixture::descendantsEndWithin (std::chrono::seconds (2));
    EditorEndToEndFixture::killDescendants();
    return result;
}
