/*
 * Runs a function in a forked child under an address-space limit and a wall-clock deadline, and
 * reports what it returned and how many bytes it read. The child caps RLIMIT_AS at its current
 * VmSize plus the headroom, samples rchar from /proc/self/io before and after the work, and writes
 * the difference, a newline and the answer into a pipe before _exit. The parent polls waitpid
 * until the deadline, kills and reaps a child still running, then drains the pipe and parses it.
 */
#include "tests/support/BoundedChild.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// One "name: number" line of a /proc file of this process, or -1.
juce::int64 readProcNumber (const char* path, const char* name)
{
    char text[4096] {};
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;

    // At most size - 1 bytes into a zeroed buffer, so the text stays NUL-terminated for strstr.
    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);

    // A failed or empty read, or a missing name, gives -1; otherwise strtoll skips the blanks
    // after the name and parses the digits.
    const auto* at = length > 0 ? std::strstr (text, name) : nullptr;
    return at != nullptr ? (juce::int64) std::strtoll (at + std::strlen (name), nullptr, 10) : -1;
}

void writeAll (int fd, const std::string& text)
{
    // Loops because a pipe write may take only part of the text; an error or a zero-byte write
    // drops the rest.
    for (size_t done = 0; done < text.size();)
    {
        const auto written = ::write (fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += (size_t) written;
    }
}
} // namespace

juce::int64 BoundedChild::bytesReadSoFar()
{
    return readProcNumber ("/proc/self/io", "rchar:");
}

juce::int64 BoundedChild::addressSpaceInUse()
{
    return readProcNumber ("/proc/self/status", "VmSize:") * 1024;
}

BoundedChild::Outcome BoundedChild::run (const std::function<std::string()>& work, std::chrono::seconds wait, size_t headroomBytes)
{
    Outcome outcome;

    int channel[2];
    if (::pipe2 (channel, O_CLOEXEC) != 0)
        return outcome;

    const auto pid = ::fork();

    if (pid == 0)
    {
        ::close (channel[0]);

        // With 300 MB mapped and the default 1 GiB headroom, the child is capped near 1.3 GB; soft
        // and hard limits are equal, so the work cannot raise it.
        const auto addressSpace = (rlim_t) addressSpaceInUse() + headroomBytes;
        const rlimit limit { addressSpace, addressSpace };
        ::setrlimit (RLIMIT_AS, &limit);

        const auto before = bytesReadSoFar();
        std::string answer;

        // An exception must not carry the child on into the rest of the tests
        // (an unbounded read ends in bad_alloc under the address space limit).
        try
        {
            answer = work();
        }
        catch (...)
        {
            ::_exit (1);
        }

        const auto read = bytesReadSoFar() - before;

        // The first line is the decimal byte count and the rest the answer as is, so an answer
        // holding newlines still parses.
        writeAll (channel[1], std::to_string (read) + "\n" + answer);
        ::_exit (0);
    }

    ::close (channel[1]);

    // A failed fork returns with finished false and bytesRead -1.
    if (pid < 0)
    {
        ::close (channel[0]);
        return outcome;
    }

    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + wait;

    // Checks every 5 ms, so an exit is noticed at most about 5 ms late.
    while (! exited && std::chrono::steady_clock::now() < deadline)
    {
        exited = ::waitpid (pid, &status, WNOHANG) == pid;
        if (! exited)
            ::usleep (5000);
    }

    // A child still running at the deadline is killed and reaped, so waitStatus shows SIGKILL and
    // finished stays false.
    if (! exited)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
    }

    // The parent's write end is already closed, so reading stops at end of file once the child is
    // gone.
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read (channel[0], buffer, sizeof (buffer))) > 0;)
        received.append (buffer, (size_t) got);
    ::close (channel[0]);

    const auto newline = received.find ('\n');
    outcome.waitStatus = status;
    // A child that threw exits with 1 and writes nothing, so it never counts as finished.
    outcome.finished = exited && WIFEXITED (status) && WEXITSTATUS (status) == 0 && newline != std::string::npos;

    if (newline != std::string::npos)
    {
        outcome.bytesRead = std::strtoll (received.c_str(), nullptr, 10);
        outcome.answer = received.substr (newline + 1);
    }

    return outcome;
}
