/*
 * Shared steps for the editor's end-to-end tests: the ways a program can be ended, the log line
 * that shows the page's bridge is up, and a check that ends a ChildProgram, waits for its web view
 * helper and then for all its processes to go, and prints the timings.
 */
#include "tests/editor/HelperEndings.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>

namespace
{
using namespace std::chrono_literals;
}

std::vector<HelperEndings::Ending> HelperEndings::standaloneEndings()
{
    // JUCE quits the program on SIGINT as on a click on its close button.
    return { { "quit", SIGINT }, { "SIGTERM", SIGTERM }, { "SIGKILL", SIGKILL } };
}

std::vector<HelperEndings::Ending> HelperEndings::hostEndings()
{
    // Unlike a standalone program, a host is told to quit through the "quit" command on its input.
    return { { "quit", 0 }, { "SIGTERM", SIGTERM }, { "SIGKILL", SIGKILL } };
}

juce::String HelperEndings::bridgeOnlineLine()
{
    return "handleCustomUrl: tolvar://requestPresetList";
}

juce::String HelperEndings::describeProcesses (const std::vector<pid_t>& pids)
{
    juce::StringArray lines;

    // Each line is a pid followed by its command line, so a failure names every process that
    // outlived the program.
    for (auto pid : pids)
        lines.add (juce::String (pid) + " " + ChildProgram::commandLineOf (pid));

    return lines.joinIntoString ("\n");
}

void HelperEndings::endAndExpectNothingLeft (ChildProgram& program, const Ending& ending)
{
    if (ending.signal == 0)
        program.send ("quit");
    else
        program.signal (ending.signal);

    // An ASSERT returns from this function, skipping the process checks when the program never
    // ended.
    ASSERT_TRUE (program.waitForExit (15s)) << "the program did not end\n" << program.describe();

    // Empty if helpers remain after helperGrace (2000 ms); otherwise holds how long the wait took.
    const auto helperGone = ChildProgram::waitUntilGone ([&] { return program.findHelpers(); }, helperGrace);
    EXPECT_TRUE (helperGone.has_value()) << "still running " << helperGrace.count() << " ms after the program ended:\n"
                                         << describeProcesses (program.findHelpers());

    // This wait starts only after the first ends, so the printed total adds both; for example, 300
    // ms then 700 ms prints 1000 ms.
    const auto everythingGone = ChildProgram::waitUntilGone ([&] { return program.findProcesses(); }, 5s);
    EXPECT_TRUE (everythingGone.has_value()) << "processes left 5 s after the helper's grace period (WebKit's own):\n"
                                             << describeProcesses (program.findProcesses());

    // Both optionals are read here, so timing is printed only when both waits succeeded.
    if (helperGone && everythingGone)
        std::cout << "[ timing   ] " << ending.name << ": helper gone " << helperGone->count()
                  << " ms after the program ended, everything " << (helperGone->count() + everythingGone->count()) << " ms" << std::endl;
}
