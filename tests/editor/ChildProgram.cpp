/*
 * Runs a program under test through fork and execve, with its own home folder, its output in files
 * and its commands on a pipe. A marker variable in its environment, inherited by every process it
 * starts, lets the test find all of them in /proc. start must come first: it creates the folders,
 * builds argv and the environment, and keeps the pipe's write end for send. The wait methods
 * reread the files or call waitpid every 20 ms. The destructor closes the pipe, kills every marked
 * process and reaps the child.
 */
#include "tests/editor/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

extern char** environ;

namespace
{
const char* const markerName = "TOLVAR_TEST_PROCESS_MARKER";

// Rereads the whole file on each call, so each poll sees everything written so far.
juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    return lines;
}

// The predicate is checked before the deadline, so a timeout of 0 still tries once.
template <typename Predicate>
bool waitFor (Predicate&& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = ChildProgram::Clock::now() + timeout;

    for (;;)
    {
        if (predicate())
            return true;

        if (ChildProgram::Clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}
} // namespace

//==============================================================================
ChildProgram::ChildProgram (juce::StringArray argumentsIn, const juce::File& homeIn)
    : arguments (std::move (argumentsIn)),
      home (homeIn),
      marker (juce::String (::getpid()) + "-" + juce::Uuid().toString())
{
}

// Closing the write end first lets the child read end of file on its standard input.
ChildProgram::~ChildProgram()
{
    if (input >= 0)
        ::close (input);

    for (auto leftover : findProcesses())
        ::kill (leftover, SIGKILL);

    // The child is reaped after the kill so that it does not remain as a zombie.
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        waitForExit (std::chrono::seconds (5));
    }

    // Waits at most 5 s for every marked process to be gone; the measured time is ignored.
    waitUntilGone ([this] { return findProcesses(); }, std::chrono::seconds (5));
}

bool ChildProgram::start()
{
    // The empty name creates the home folder itself.
    for (const auto* folder : { "", ".config", ".local/share", ".cache", "tmp" })
        home.getChildFile (folder).createDirectory();

    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> argumentText, environmentText;

    for (const auto& argument : arguments)
        argumentText.push_back (argument.toStdString());

    // These names replace any inherited value, and the marker gives each process a way to tell it
    // was started from here.
    const std::map<std::string, juce::String> overrides {
        { "HOME", home.getFullPathName() },
        { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName() },
        { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName() },
        { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName() },
        { "TMPDIR", home.getChildFile ("tmp").getFullPathName() },
        { markerName, marker }
    };

    // An entry without '=' is compared by its whole text, because find returns npos.
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);

        if (overrides.count (text.substr (0, text.find ('='))) == 0)
            environmentText.push_back (text);
    }

    for (const auto& [name, value] : overrides)
        environmentText.push_back (name + "=" + value.toStdString());

    // The pointers point into the strings kept in the two text vectors, which do not change from
    // here on.
    std::vector<char*> argv, envp;

    for (auto& text : argumentText)
        argv.push_back (text.data());

    for (auto& text : environmentText)
        envp.push_back (text.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    int inputPipe[2];

    // O_CLOEXEC keeps the parent's ends of the pipe, and the output files, out of the executed
    // program. dup2 onto 0, 1 and 2 gives descriptors without that flag.
    if (::pipe2 (inputPipe, O_CLOEXEC) != 0)
        return false;

    const auto output = ::open (home.getChildFile ("stdout.txt").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto errors = ::open (home.getChildFile ("stderr.txt").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    // In the child, _exit(127) ends the process if execve fails, without running the parent's exit
    // handlers. argv[0] must be a path, since execve does not search PATH.
    pid = ::fork();

    if (pid == 0)
    {
        ::dup2 (inputPipe[0], 0);
        ::dup2 (output, 1);
        ::dup2 (errors, 2);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (inputPipe[0]);
    ::close (output);
    ::close (errors);
    // Only the write end is kept; it becomes standard input for the child.
    input = inputPipe[1];

    // A failed fork returns -1, so start reports false.
    return pid > 0;
}

void ChildProgram::send (const juce::String& line)
{
    // Before start, input is -1 and nothing is written.
    const auto text = (line + "\n").toStdString();

    if (input >= 0)
        [[maybe_unused]] const auto written = ::write (input, text.data(), text.size());
}

// contains compares whole lines, so a partial line does not match.
bool ChildProgram::waitForOutput (const juce::String& line, std::chrono::milliseconds timeout) const
{
    return waitFor ([&] { return outputLines().contains (line); }, timeout);
}

bool ChildProgram::waitForLog (const juce::String& line, std::chrono::milliseconds timeout) const
{
    return waitFor ([&] { return logLines().contains (line); }, timeout);
}

juce::StringArray ChildProgram::outputLines() const
{
    return readLines (home.getChildFile ("stdout.txt"));
}

// The log lies under the child's own XDG_CONFIG_HOME.
juce::File ChildProgram::getLogFile() const
{
    return home.getChildFile (".config/Hollowbright/Tolvar/Tolvar_Log.txt");
}

juce::StringArray ChildProgram::logLines() const
{
    return readLines (getLogFile());
}

juce::String ChildProgram::describe() const
{
    return "--- output\n" + outputLines().joinIntoString ("\n")
         + "\n--- errors (last 40 lines)\n" + [this] { auto lines = readLines (home.getChildFile ("stderr.txt"));
                                                        // Keeps only the last 40 lines of the error file.
                                                        lines.removeRange (0, lines.size() - 40);
                                                        return lines.joinIntoString ("\n"); }()
         + "\n--- log\n" + logLines().joinIntoString ("\n");
}

// No signal is sent once the child has been reaped, since its PID may have been reused.
void ChildProgram::signal (int signalNumber) const
{
    if (pid > 0 && ! exited)
        ::kill (pid, signalNumber);
}

// Returns at once if start never ran or the child has already been reaped. Otherwise it polls
// waitpid without blocking and stores the status for getWaitStatus.
bool ChildProgram::waitForExit (std::chrono::milliseconds timeout)
{
    if (pid <= 0 || exited)
        return exited;

    return waitFor ([this]
    {
        exited = ::waitpid (pid, &waitStatus, WNOHANG) == pid;
        return exited;
    }, timeout);
}

// Scans every folder in /proc. Names that are not numbers give 0 and are skipped. A process whose
// environ cannot be read yields no entries, so it is not counted.
std::vector<pid_t> ChildProgram::findProcesses() const
{
    const auto entry = juce::String (markerName) + "=" + marker;
    std::vector<pid_t> found;

    for (const auto& folder : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto candidate = (pid_t) folder.getFile().getFileName().getIntValue();

        if (candidate > 0 && readProcEntries (candidate, "environ").contains (entry) && isRunning (candidate))
            found.push_back (candidate);
    }

    return found;
}

std::vector<pid_t> ChildProgram::findHelpers() const
{
    std::vector<pid_t> helpers;

    for (auto each : findProcesses())
        if (isWebViewHelper (each))
            helpers.push_back (each);

    return helpers;
}

bool ChildProgram::isWebViewHelper (pid_t candidate)
{
    // Recognised by the argument that JUCE's WebKit fork gives the helper on its command line.
    return readProcEntries (candidate, "cmdline").contains ("--juce-gtkwebkitfork-child");
}

juce::String ChildProgram::commandLineOf (pid_t candidate)
{
    // The arguments are joined with single spaces, so the original NUL boundaries are lost.
    return readProcEntries (candidate, "cmdline").joinIntoString (" ");
}
