/*
 * Reads this process's state from /proc and the file system into snapshots, and reports how two
 * snapshots differ as readable lines. Descriptor and thread counts are entries of /proc/self/fd
 * and /proc/self/task; children come from scanning every numeric /proc entry for a parent pid
 * equal to ours; folders come from a recursive walk below a home. The descriptor helpers map
 * numbers to link targets and use kcmp to tell whether another process holds one of this process's
 * open file descriptions.
 */
#include "tests/support/HostProcess.h"

#include "tests/editor/ChildProgram.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
size_t countEntries (const char* folder)
{
    std::error_code error;
    size_t count = 0;
    // A failing step ends the count early with what was counted so far, zero when the folder
    // cannot be opened.
    for (fs::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
        ++count;
    return count;
}

std::string describe (const std::vector<pid_t>& pids)
{
    std::string text;
    for (auto pid : pids)
        text += " " + std::to_string (pid) + " (" + ChildProgram::commandLineOf (pid).toStdString() + ")";
    return text;
}
} // namespace

std::string HostProcess::Snapshot::differencesFrom (const Snapshot& other) const
{
    std::string text;

    if (descriptors != other.descriptors)
        text += "descriptors: " + std::to_string (descriptors) + ", were " + std::to_string (other.descriptors) + "\n";

    if (threads != other.threads)
        text += "threads: " + std::to_string (threads) + " (" + threadNames + "), were " + std::to_string (other.threads) + " ("
              + other.threadNames + ")\n";

    // Only the number of children is compared; one child exiting while another starts keeps the
    // number and gives no line.
    if (children.size() != other.children.size())
        text += "child processes:" + describe (children) + "; were" + describe (other.children) + "\n";

    // Folders are compared both ways, so additions and removals each get their own line.
    for (const auto& folder : folders)
        if (other.folders.count (folder) == 0)
            text += "new folder: " + folder + "\n";

    for (const auto& folder : other.folders)
        if (folders.count (folder) == 0)
            text += "folder gone: " + folder + "\n";

    return text;
}

HostProcess::Snapshot HostProcess::take (const juce::File& home)
{
    return { countDescriptors(), countThreads(), threadNames(), children(), foldersUnder (home) };
}

size_t HostProcess::countDescriptors()
{
    // Less the one the listing itself holds open.
    return countEntries ("/proc/self/fd") - 1;
}

size_t HostProcess::countThreads()
{
    return countEntries ("/proc/self/task");
}

std::string HostProcess::threadNames()
{
    std::string names;
    std::error_code error;

    for (fs::directory_iterator it ("/proc/self/task", error), end; ! error && it != end; it.increment (error))
    {
        // Each comm file holds the thread name and a newline, which trim drops.
        const auto name = juce::File (it->path().string() + "/comm").loadFileAsString().trim().toStdString();
        names += (names.empty() ? "" : ", ") + name;
    }

    return names;
}

std::vector<pid_t> HostProcess::children()
{
    std::vector<pid_t> found;
    const auto self = ::getpid();
    std::error_code error;

    for (fs::directory_iterator it ("/proc", error), end; ! error && it != end; it.increment (error))
    {
        const auto name = it->path().filename().string();
        // Only all-digit names are processes; entries such as self or meminfo are skipped.
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        // Entries whose stat has no value are skipped, as is any process whose parent is not this
        // one.
        const auto pid = (pid_t) std::stol (name);
        if (const auto stat = ChildProgram::readStat (pid); stat.has_value() && stat->parent == self)
            found.push_back (pid);
    }

    return found;
}

std::vector<pid_t> HostProcess::webViewHelpers()
{
    std::vector<pid_t> helpers;
    // A helper is told apart by that flag in its command line.
    for (auto pid : children())
        if (ChildProgram::readProcEntries (pid, "cmdline").contains ("--juce-gtkwebkitfork-child"))
            helpers.push_back (pid);
    return helpers;
}

std::map<int, std::string> HostProcess::descriptorsOf (pid_t pid)
{
    std::map<int, std::string> found;
    const auto folder = "/proc/" + std::to_string (pid) + "/fd";
    std::error_code error;

    for (fs::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
    {
        std::error_code unreadable;
        // A link that cannot be read, for instance one closed after the listing, is skipped.
        const auto target = fs::read_symlink (it->path(), unreadable);
        // Each entry's name is its descriptor number.
        if (! unreadable)
            found[std::stoi (it->path().filename().string())] = target.string();
    }

    return found;
}

std::map<int, std::string> HostProcess::descriptorsSharedWith (pid_t other)
{
    const auto self = ::getpid();
    const auto mine = descriptorsOf (self);
    std::map<int, std::string> shared;

    // Every pair of the other's descriptors and ours is compared, and one match keeps the other's
    // entry; kcmp with KCMP_FILE returns 0 only when both refer to the same open file description,
    // as after fork, so the same path opened twice does not match.
    for (const auto& [number, target] : descriptorsOf (other))
        for (const auto& [ownNumber, ownTarget] : mine)
            if (::syscall (SYS_kcmp, self, other, KCMP_FILE, ownNumber, number) == 0)
                shared[number] = target;

    return shared;
}

std::set<std::string> HostProcess::foldersUnder (const juce::File& root)
{
    std::set<std::string> found;
    const fs::path base (root.getFullPathName().toStdString());
    std::error_code error;

    // Folders that cannot be entered are skipped instead of ending the walk; any other error ends
    // it.
    for (fs::recursive_directory_iterator it (base, fs::directory_options::skip_permission_denied, error), end;
         ! error && it != end; it.increment (error))
    {
        // Symlinks to folders are left out, and since the iterator does not follow symlinks by
        // default they are not walked into either.
        std::error_code ignored;
        if (it->is_directory (ignored) && ! it->is_symlink (ignored))
            found.insert (fs::relative (it->path(), base, ignored).string());
    }

    return found;
}
