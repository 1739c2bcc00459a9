#pragma once

// A program under test in a process of its own, as a user or a host starts
// it: a home folder of its own, output into files, commands on its standard
// input. Every process it leads to (the web view's helper, WebKit's
// processes) inherits a marker in its environment, so the test finds them
// wherever they end up, also after their parent has gone.
#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

class ChildProgram
{
public:
    using Clock = std::chrono::steady_clock;

    ChildProgram (juce::StringArray arguments, const juce::File& home);

    // Kills, by PID, whatever it left running: call the assertions first.
    ~ChildProgram();

    bool start();

    // One line on the program's standard input.
    void send (const juce::String& line);

    // Waits for a whole line in its standard output, or in its log file.
    bool waitForOutput (const juce::String& line, std::chrono::milliseconds timeout) const;
    bool waitForLog (const juce::String& line, std::chrono::milliseconds timeout) const;

    juce::StringArray outputLines() const;
    juce::StringArray logLines() const;

    // Output, errors and the log, for a failure message.
    juce::String describe() const;

    void signal (int signalNumber) const;

    // Waits for the program itself to end, and reaps it.
    bool waitForExit (std::chrono::milliseconds timeout);
    int getWaitStatus() const { return waitStatus; }

    // Live processes that carry this program's marker, the program included;
    // a process that has ended but is not yet reaped counts as gone.
    std::vector<pid_t> findProcesses() const;

    // Those of them that JUCE started as the web view's helper.
    std::vector<pid_t> findHelpers() const;

    // Waits until none of the processes is left, at most timeout; gives how
    // long that took, or nothing.
    template <typename Find>
    static std::optional<std::chrono::milliseconds> waitUntilGone (Find&& find, std::chrono::milliseconds timeout)
    {
        const auto begin = Clock::now();

        for (;;)
        {
            if (find().empty())
                return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - begin);

            if (Clock::now() - begin >= timeout)
                return std::nullopt;

            juce::Thread::sleep (10);
        }
    }

    static bool isWebViewHelper (pid_t);
    static juce::String commandLineOf (pid_t);

private:
    juce::File getLogFile() const;

    juce::StringArray arguments;
    juce::File home;
    juce::String marker;
    pid_t pid = -1;
    int input = -1;
    bool exited = false;
    int waitStatus = 0;
};
