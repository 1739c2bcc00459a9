#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// What the host's process holds, read from /proc: its descriptors, threads and
// child processes, the web view's helper among them and what that holds, and
// the folders in a home. A snapshot is compared with a later one.
struct HostProcess
{
    struct Snapshot
    {
        size_t descriptors = 0;
        size_t threads = 0;
        std::string threadNames;
        std::vector<pid_t> children;
        std::set<std::string> folders;

        // What differs from the other, a line each; empty when nothing does.
        std::string differencesFrom (const Snapshot& other) const;
    };

    static Snapshot take (const juce::File& home);

    static size_t countDescriptors();
    static size_t countThreads();
    // The names of this process's threads, in the order /proc lists them.
    static std::string threadNames();
    // Children of this process, running or not yet reaped.
    static std::vector<pid_t> children();
    // Those that JUCE started as the web view's helper.
    static std::vector<pid_t> webViewHelpers();
    // What each of the process's descriptors is open on (/proc/<pid>/fd), by number.
    static std::map<int, std::string> descriptorsOf (pid_t);
    // Those of another process's descriptors that are open on one of this
    // process's open files (not merely the same file): what it inherited and
    // kept, by number.
    static std::map<int, std::string> descriptorsSharedWith (pid_t);
    // Every folder below root, as a path relative to it.
    static std::set<std::string> foldersUnder (const juce::File& root);
};
