// Its own program: it defines stat, which every stat call in the program
// (the shared code's included) then reaches, so that a test can replace the
// entry between BoundedFile's look at it and its open, as a user or another
// program can.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/BoundedFile.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/TestHome.h"

namespace
{
// Set only in a child process, where no other thread calls stat.
std::string swapPath;
std::function<void()> swapEntry;
bool swapped = false;
} // namespace

extern "C" int stat (const char* path, struct stat* info) noexcept
{
    using Stat = int (*) (const char*, struct stat*);
    static const auto realStat = reinterpret_cast<Stat> (::dlsym (RTLD_NEXT, "stat"));

    const auto result = realStat (path, info);

    if (swapEntry != nullptr && swapPath == path)
    {
        const auto swap = std::move (swapEntry);
        swapEntry = nullptr;
        swap();
        swapped = true;
    }

    return result;
}

// A small regular file when looked at, something else by the open. Nothing
// is read from it, the open does not wait, and a terminal does not become
// the process's own. Each case runs in a child process, so one that waits
// fails here.
TEST (BoundedFileSwap, AnEntryReplacedAfterTheLookIsNeitherWaitedOnNorReadNorMadeTheTerminal)
{
    const auto path = TestHome::get().getChildFile ("entry").getFullPathName().toStdString();
    const auto next = TestHome::get().getChildFile ("next").getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        std::function<void()> make; // at next
    };

    int master = -1;

    const Case cases[] = {
        { "pipe with no writer", [&] { ASSERT_EQ (::mkfifo (next.c_str(), 0600), 0); } },
        { "link to /dev/zero", [&] { ASSERT_EQ (::symlink ("/dev/zero", next.c_str()), 0); } },
        { "sparse file of 64 GiB", [&] { ASSERT_TRUE (juce::File (next).replaceWithText (" ")); ASSERT_EQ (::truncate (next.c_str(), (off_t) 64 << 30), 0); } },
        { "link to a terminal", [&]
          {
              master = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
              ASSERT_GE (master, 0);
              ASSERT_EQ (::grantpt (master), 0);
              ASSERT_EQ (::unlockpt (master), 0);
              ASSERT_EQ (::symlink (::ptsname (master), next.c_str()), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::clear();
        ASSERT_TRUE (juce::File (path).replaceWithText ("<x/>"));
        c.make();

        const auto outcome = BoundedChild::run ([&]
        {
            // A new session has no controlling terminal: the open of a
            // terminal without O_NOCTTY would make it this one's.
            if (::setsid() < 0)
                return std::string ("no new session");

            swapPath = path;
            swapEntry = [&] { ::rename (next.c_str(), path.c_str()); };

            const auto block = BoundedFile::read (juce::File (path), 1 << 16);

            const int tty = ::open ("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
            if (tty >= 0)
                ::close (tty);

            return std::string (swapped ? "" : "not swapped, ")
                 + (block.has_value() ? "read " + std::to_string (block->getSize()) + " bytes" : "nothing")
                 + (tty >= 0 ? ", controlling terminal" : "");
        });

        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.answer, "nothing");
        EXPECT_GE (outcome.bytesRead, 0);
        EXPECT_LE (outcome.bytesRead, 1024);

        if (master >= 0)
            ::close (std::exchange (master, -1));
    }

    TestHome::clear();
}
