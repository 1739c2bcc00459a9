// The web view's helper, ended with the process that started it. Here the
// built program is started as a helper by hand, with JUCE's arguments and
// pipes but no X display: the helper then waits for its first command, which
// never comes, so what ends it is the lifetime tie alone.
#include <gtest/gtest.h>

#include "core/WebViewHelperLifetime.h"
#include "tests/editor/ChildProgram.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

TEST (WebViewHelperLifetime, FindsTheCommandPipeInBothFormsOfTheHelper)
{
    const std::string flag = "--juce-gtkwebkitfork-child";

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        int expected;
    };

    for (const auto& [what, arguments, expected] : std::vector<Case> {
             { "the program started again", { "/opt/Tolvar", flag, "12", "15" }, 12 },
             { "with a user agent", { "/opt/Tolvar", flag, "7", "9", "Agent 1.0" }, 7 },
             { "the plug-in's loader", { "/tmp/x_juce_linux_subprocess", "/p/Tolvar.so", "juce_gtkWebkitMain", "/p/Tolvar.so", flag, "31", "34" }, 31 },
             { "the program itself", { "/opt/Tolvar" }, -1 },
             { "a host with arguments", { "/usr/bin/host", "--project", "a.song", "b", "c", "d", "e" }, -1 },
             { "the flag without its pipes", { "/opt/Tolvar", flag, "12" }, -1 },
             { "a pipe that is no number", { "/opt/Tolvar", flag, "x1", "15" }, -1 },
             { "the flag in another place", { "/opt/Tolvar", "--open", flag, "12", "15" }, -1 },
             { "a loader with another entry point", { "/tmp/l", "/p/Tolvar.so", "main", "/p/Tolvar.so", flag, "31", "34" }, -1 } })
    {
        EXPECT_EQ (WebViewHelperLifetime::findCommandPipe (arguments), expected) << what;
    }
}

TEST (WebViewHelperLifetime, TellsWhichProcessHoldsAPipe)
{
    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);

    EXPECT_TRUE (WebViewHelperLifetime::processHoldsPipe (::getpid(), ends[0]));

    // Another pipe, whose ends this process closes once a child holds them.
    int other[2];
    ASSERT_EQ (::pipe (other), 0);
    const auto child = ::fork();

    if (child == 0)
    {
        ::pause();
        ::_exit (0);
    }

    ::close (other[0]);
    ::close (other[1]);

    EXPECT_TRUE (WebViewHelperLifetime::processHoldsPipe (child, ends[0]));
    EXPECT_FALSE (WebViewHelperLifetime::processHoldsPipe (::getpid(), other[0])) << "a closed descriptor is no pipe";

    int third[2];
    ASSERT_EQ (::pipe (third), 0);
    EXPECT_FALSE (WebViewHelperLifetime::processHoldsPipe (child, third[0])) << "the child never had this pipe";
    EXPECT_FALSE (WebViewHelperLifetime::processHoldsPipe (::getpid(), 999)) << "no descriptor there";

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);

    for (auto fd : { ends[0], ends[1], third[0], third[1] })
        ::close (fd);
}

// A command name that reads, to a parser stopping at its first ") ", as a
// zombie whose parent is init.
TEST (WebViewHelperLifetime, ReadsAProcessStatePastBracketsAndBlanksInItsName)
{
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto child = ::fork();

    if (child == 0)
    {
        ::prctl (PR_SET_NAME, "t) Z 1 (x");
        [[maybe_unused]] const auto written = ::write (ready[1], "!", 1);
        ::pause();
        ::_exit (0);
    }

    ::close (ready[1]);
    char ignored;
    pollfd readable { ready[0], POLLIN, 0 };
    const auto named = ::poll (&readable, 1, 5000) == 1 && ::read (ready[0], &ignored, 1) == 1;
    ::close (ready[0]);

    const auto running = ChildProgram::readStat (child);
    ::kill (child, SIGKILL);

    // Ended, not yet reaped: gone for the tests, though its entry stays.
    const auto deadline = std::chrono::steady_clock::now() + 5s;

    while (ChildProgram::isRunning (child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (10ms);

    const auto zombie = ChildProgram::readStat (child);
    ::waitpid (child, nullptr, 0);

    ASSERT_TRUE (named);
    ASSERT_TRUE (running.has_value());
    EXPECT_NE (running->state, 'Z');
    EXPECT_EQ (running->parent, ::getpid());

    ASSERT_TRUE (zombie.has_value());
    EXPECT_EQ (zombie->state, 'Z');
    EXPECT_EQ (zombie->parent, ::getpid());

    EXPECT_FALSE (ChildProgram::readStat (child).has_value()) << "a reaped process has no entry";
}

// The parent, a process of its own, starts the program as JUCE starts its
// helper. The test is the subreaper, so the helper comes to it when the
// parent dies and the test can read how it ended.
class StartedHelper
{
public:
    explicit StartedHelper (bool parentEndsFirst)
    {
        ::prctl (PR_SET_CHILD_SUBREAPER, 1);

        int command[2], reply[2], start[2], report[2];
        ok = ::pipe (command) == 0 && ::pipe (reply) == 0 && ::pipe (start) == 0 && ::pipe (report) == 0;

        // Built before the forks, after which only async-signal-safe calls run.
        std::vector<std::string> text { TOLVAR_STANDALONE_PROGRAM, "--juce-gtkwebkitfork-child",
                                        std::to_string (command[0]), std::to_string (reply[1]) };
        std::vector<char*> argv;

        for (auto& each : text)
            argv.push_back (each.data());

        argv.push_back (nullptr);

        parent = ::fork();

        if (parent == 0)
        {
            const auto started = ::fork();

            if (started == 0)
            {
                ::close (start[1]);

                // Held until the parent has gone, where the test asks for that.
                char ignored;
                [[maybe_unused]] const auto got = ::read (start[0], &ignored, 1);

                // As JUCE's own child does: its own ends only.
                ::close (command[1]);
                ::close (reply[0]);
                ::close (report[0]);
                ::close (report[1]);
                ::execve (argv[0], argv.data(), environ);
                ::_exit (127);
            }

            [[maybe_unused]] const auto written = ::write (report[1], &started, sizeof (started));

            if (parentEndsFirst)
                ::_exit (0);

            // Lets the helper start at once and then lives until it is killed.
            ::close (start[1]);

            for (;;)
                ::pause();
        }

        // Only the parent and the helper hold the pipes now.
        for (auto fd : { command[0], command[1], reply[0], reply[1], start[0], start[1], report[1] })
            ::close (fd);

        pollfd readable { report[0], POLLIN, 0 };
        ok = ok && parent > 0 && ::poll (&readable, 1, 5000) == 1
             && ::read (report[0], &helper, sizeof (helper)) == (ssize_t) sizeof (helper) && helper > 0;
        ::close (report[0]);

        if (parentEndsFirst)
            ::waitpid (parent, nullptr, 0);
    }

    ~StartedHelper()
    {
        for (auto pid : { parent, helper })
        {
            if (pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        ::prctl (PR_SET_CHILD_SUBREAPER, 0);
    }

    // How the helper ended, once it has; waits at most timeout.
    std::optional<int> waitForHelper (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;

            if (::waitpid (helper, &status, WNOHANG) == helper)
            {
                helper = -1;
                return status;
            }

            std::this_thread::sleep_for (10ms);
        }

        return std::nullopt;
    }

    bool helperIsRunning() const
    {
        return ChildProgram::isRunning (helper);
    }

    bool ok = false;
    pid_t parent = -1;
    pid_t helper = -1;
};

TEST (WebViewHelperLifetime, AHelperWhoseParentHasGoneEndsAtOnce)
{
    StartedHelper started (true);
    ASSERT_TRUE (started.ok);

    const auto status = started.waitForHelper (2s);
    ASSERT_TRUE (status.has_value()) << "the helper is still running with no parent";
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 1) << "wait status " << *status;
}

TEST (WebViewHelperLifetime, AHelperEndsWhenItsParentIsKilled)
{
    StartedHelper started (false);
    ASSERT_TRUE (started.ok);

    // While the parent lives, the helper waits for its first command.
    std::this_thread::sleep_for (1500ms);
    ASSERT_TRUE (started.helperIsRunning()) << "the helper ended with its parent alive";

    ::kill (started.parent, SIGKILL);
    ::waitpid (started.parent, nullptr, 0);
    started.parent = -1;

    const auto status = started.waitForHelper (2s);
    ASSERT_TRUE (status.has_value()) << "the helper outlived its parent by 2 s";
    EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == SIGKILL) << "wait status " << *status;
}
} // namespace
