// The built standalone program, started as a user starts it, on the virtual
// X display: once its page's bridge is online, the program is ended as a quit,
// a logout (SIGTERM) or a crash (SIGKILL) ends it, and its web view's helper
// must end with it.
#include <gtest/gtest.h>

#include "tests/editor/ChildProgram.h"
#include "tests/editor/HelperEndings.h"
#include "tests/support/TestHome.h"

#include <signal.h>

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
} // namespace
