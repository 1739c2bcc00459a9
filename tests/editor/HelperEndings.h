#pragma once

// The ways a program that shows the editor can end, and what must be true
// after each: its web view's helper gone within 2 s, WebKit's processes soon
// after.
#include "tests/editor/ChildProgram.h"

#include <chrono>
#include <vector>

struct HelperEndings
{
    struct Ending
    {
        const char* name;
        int signal; // 0: the "quit" command on the program's input
    };

    static std::vector<Ending> standaloneEndings();
    static std::vector<Ending> hostEndings();

    // The page's bridge has found JUCE's object and sent its first command.
    static juce::String bridgeOnlineLine();

    static constexpr std::chrono::milliseconds pageTimeout { 60000 };
    static constexpr std::chrono::milliseconds helperGrace { 2000 };

    // Ends the program as the ending says, then asserts, in this order, that
    // it ended, that no helper is left after the grace period and that none of
    // WebKit's processes is left soon after. Prints how long each took.
    static void endAndExpectNothingLeft (ChildProgram& program, const Ending& ending);

    static juce::String describeProcesses (const std::vector<pid_t>&);
};
