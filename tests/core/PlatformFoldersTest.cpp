#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PlatformFolders.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/TestHome.h"

// The folder for the log, presets and settings, as JUCE would find it: a
// line of ~/.config/user-dirs.dirs can move it. That file is read as any
// other file a user can put in place: in a child process, so a read that
// waits fails here.
TEST (PlatformFolders, UserDirsCanMoveTheFolderUnlessTheFileIsUnreadable)
{
    const auto home = [] { return TestHome::get(); };
    const auto dirsFile = [&home] { return home().getChildFile (".config/user-dirs.dirs"); };
    const auto dirsPath = [&dirsFile] { return dirsFile().getFullPathName().toStdString(); };
    const auto write = [&dirsFile] (const std::string& bytes) { ASSERT_TRUE (dirsFile().replaceWithData (bytes.data(), bytes.size())); };
    const std::string moved = "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_CONFIG_HOME=\"$HOME/Elsewhere\"\n";

    struct Case
    {
        const char* what;
        std::function<void()> make;
        const char* folder; // inside the home
    };

    const Case cases[] = {
        { "no file", [] {}, ".config" },
        { "a line naming a folder", [&] { write (moved); }, "Elsewhere" },
        { "a line naming no folder", [&] { write ("XDG_CONFIG_HOME=$HOME/Missing\n"); }, ".config" },
        { "not UTF-8", [&] { write (moved + "XDG_MUSIC_DIR=\"$HOME/\xff\"\n"); }, ".config" },
        { "longer than 64 KiB", [&] { write (std::string (1 << 16, '#') + "\n" + moved); }, ".config" },
        { "a pipe", [&] { ASSERT_EQ (::mkfifo (dirsPath().c_str(), 0600), 0); }, ".config" },
        { "a link to /dev/zero", [&] { ASSERT_EQ (::symlink ("/dev/zero", dirsPath().c_str()), 0); }, ".config" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::clear();
        ASSERT_TRUE (home().getChildFile ("Elsewhere").createDirectory());
        c.make();

        const auto outcome = BoundedChild::run ([] { return PlatformFolders::getRoamingAppDataFolder().getFullPathName().toStdString(); });

        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.answer, home().getChildFile (c.folder).getFullPathName().toStdString());
        EXPECT_GE (outcome.bytesRead, 0);
        EXPECT_LE (outcome.bytesRead, 1024) << "an unreadable file is not read at all";
    }

    TestHome::clear();
}
