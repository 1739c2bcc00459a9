/*
 * Gives the test process a private home folder under /tmp and points HOME, the XDG folders and
 * TMPDIR into it. install makes the folder once and registers its removal at exit; clear empties
 * it and sets the variables again, so it relies on install having set the folder first.
 */
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace
{
juce::File& homeFolder()
{
    static juce::File folder;
    return folder;
}

// Tests leave files whose names are not UTF-8, which JUCE's directory
// iteration must not be handed: removed by path bytes instead.
void removeAll (const juce::File& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
}

void setEnv (const char* name, const juce::File& value)
{
    value.createDirectory();
    ::setenv (name, value.getFullPathName().toRawUTF8(), 1);
}
} // namespace

void TestHome::install()
{
    char pattern[] = "/tmp/tolvar-test-XXXXXX";
    const char* made = ::mkdtemp (pattern);
    // If mkdtemp fails, a fixed path is used instead.
    homeFolder() = juce::File (made != nullptr ? juce::String (made) : juce::String ("/tmp/tolvar-test"));
    clear();
    // The lambda captures nothing, so it converts to the plain function pointer atexit takes; it
    // runs at normal exit.
    std::atexit ([] { removeAll (homeFolder()); });
}

juce::File TestHome::get() { return homeFolder(); }

void TestHome::clear()
{
    auto& home = homeFolder();
    removeAll (home);
    home.createDirectory();
    setEnv ("HOME", home);
    setEnv ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    setEnv ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    setEnv ("XDG_CACHE_HOME", home.getChildFile (".cache"));
    setEnv ("TMPDIR", home.getChildFile ("tmp"));
}
