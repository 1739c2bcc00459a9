#include "tests/support/TestHome.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File& homeFolder()
{
    static juce::File folder;
    return folder;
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
    homeFolder() = juce::File (made != nullptr ? juce::String (made) : juce::String ("/tmp/tolvar-test"));
    clear();
    std::atexit ([] { homeFolder().deleteRecursively(); });
}

juce::File TestHome::get() { return homeFolder(); }

void TestHome::clear()
{
    auto& home = homeFolder();
    home.deleteRecursively();
    home.createDirectory();
    setEnv ("HOME", home);
    setEnv ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    setEnv ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    setEnv ("XDG_CACHE_HOME", home.getChildFile (".cache"));
    setEnv ("TMPDIR", home.getChildFile ("tmp"));
}
