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

    // Running processes that carry this program's marker, the program
    // included; one that has ended but is not yet reaped counts as gone.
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

    // The entries of a /proc/<pid> file that NULs separate (cmdline, environ);
    // a program may have rewritten its arguments without the last NUL.
    static juce::StringArray readProcEntries (pid_t candidate, const char* name)
    {
        juce::MemoryBlock data;
        juce::File ("/proc/" + juce::String (candidate) + "/" + name).loadFileAsData (data);

        juce::StringArray entries;
        const auto* bytes = static_cast<const char*> (data.getData());

        for (size_t start = 0, i = 0; i <= data.getSize(); ++i)
        {
            if (i == data.getSize() || bytes[i] == '\0')
            {
                if (i > start)
                    entries.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));

                start = i + 1;
            }
        }

        return entries;
    }

    // A process's state letter and its parent, from /proc/<pid>/stat; nothing
    // once it has gone, or if the file does not read as expected. Inline, so
    // that test programs that start no ChildProgram read processes the same way.
    struct Stat
    {
        char state;
        pid_t parent;
    };

    static std::optional<Stat> readStat (pid_t candidate)
    {
        // Read as bytes: the command name is cut at 15 bytes, which may split
        // a UTF-8 sequence.
        juce::MemoryBlock data;
        juce::File ("/proc/" + juce::String (candidate) + "/stat").loadFileAsData (data);
        const auto* bytes = static_cast<const char*> (data.getData());

        // The command name, in brackets, may itself hold brackets and blanks:
        // the other fields follow its last ')'.
        auto end = data.getSize();

        while (end > 0 && bytes[end - 1] != ')')
            --end;

        if (end == 0)
            return std::nullopt;

        const auto fields = juce::StringArray::fromTokens (juce::String (bytes + end, data.getSize() - end).trim(), " ", "");

        if (fields.size() < 2 || fields[0].length() != 1 || fields[1].isEmpty() || ! fields[1].containsOnly ("0123456789"))
            return std::nullopt;

        return Stat { (char) fields[0][0], (pid_t) fields[1].getIntValue() };
    }

    // Neither a zombie waiting to be reaped nor dead.
    static bool isRunning (pid_t candidate)
    {
        const auto stat = readStat (candidate);
        return stat.has_value() && stat->state != 'Z' && stat->state != 'X';
    }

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
