#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <string>

// Runs a piece of work in a child process of the test, so that a regression
// that waits for ever or reads without end fails the test instead of hanging
// the run or filling the machine's memory.
struct BoundedChild
{
    struct Outcome
    {
        bool finished = false;        // returned within the wait, and the child exited
        std::string answer;           // what the work returned
        juce::int64 bytesRead = -1;   // read by the child (system calls, any file) while working
        int waitStatus = 0;           // as waitpid gave it; a hang ends in SIGKILL
    };

    // The child may take at most headroomBytes more address space than it
    // had when it started: an unbounded read runs out of memory there.
    static Outcome run (const std::function<std::string()>& work,
                        std::chrono::seconds wait = std::chrono::seconds (20),
                        size_t headroomBytes = (size_t) 1 << 30);

    // Bytes read through read system calls so far by this process, from /proc/self/io.
    static juce::int64 bytesReadSoFar();

    // Address space this process has mapped (VmSize in /proc/self/status), in bytes.
    static juce::int64 addressSpaceInUse();
};
