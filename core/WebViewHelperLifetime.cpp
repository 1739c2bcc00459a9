#include "core/WebViewHelperLifetime.h"

#if defined(__linux__)
 #include <dirent.h>
 #include <fcntl.h>
 #include <signal.h>
 #include <sys/prctl.h>
 #include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <optional>

namespace
{
// What JUCE passes to the helper, in both of its forms.
constexpr const char* helperFlag = "--juce-gtkwebkitfork-child";
constexpr const char* loaderEntryPoint = "juce_gtkWebkitMain";

int parseDescriptor (const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return -1;

    int value = 0;

    for (const auto c : text)
    {
        if (c < '0' || c > '9')
            return -1;

        value = value * 10 + (c - '0');
    }

    return value;
}

#if defined(__linux__)
std::string linkTarget (const std::string& path)
{
    char buffer[PATH_MAX];
    const auto length = ::readlink (path.c_str(), buffer, sizeof (buffer) - 1);
    return length > 0 ? std::string (buffer, (size_t) length) : std::string();
}

// Empty when the other process's descriptors cannot be read.
std::optional<bool> holdsLink (pid_t pid, const std::string& target)
{
    const auto folder = "/proc/" + std::to_string (pid) + "/fd";
    auto* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return std::nullopt;

    bool found = false;

    while (auto* entry = ::readdir (dir))
    {
        if (entry->d_name[0] != '.' && linkTarget (folder + "/" + entry->d_name) == target)
        {
            found = true;
            break;
        }
    }

    ::closedir (dir);
    return found;
}
#endif
} // namespace

int WebViewHelperLifetime::findCommandPipe (const std::vector<std::string>& arguments)
{
    // The program started again: PROGRAM FLAG COMMAND-FD REPLY-FD [USER-AGENT]
    if (arguments.size() >= 4 && arguments[1] == helperFlag)
        return parseDescriptor (arguments[2]);

    // The plug-in's loader: LOADER MODULE ENTRY-POINT MODULE FLAG COMMAND-FD REPLY-FD [USER-AGENT]
    if (arguments.size() >= 7 && arguments[2] == loaderEntryPoint && arguments[4] == helperFlag)
        return parseDescriptor (arguments[5]);

    return -1;
}

bool WebViewHelperLifetime::processHoldsPipe (pid_t pid, int fd)
{
   #if defined(__linux__)
    const auto pipe = linkTarget ("/proc/self/fd/" + std::to_string (fd));

    if (pipe.rfind ("pipe:[", 0) != 0)
        return false;

    return holdsLink (pid, pipe).value_or (false);
   #else
    (void) pid;
    (void) fd;
    return false;
   #endif
}

std::vector<std::string> WebViewHelperLifetime::readOwnArguments()
{
    std::vector<std::string> arguments;

   #if defined(__linux__)
    const auto file = ::open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);

    if (file < 0)
        return arguments;

    std::string bytes;
    char buffer[4096];

    for (;;)
    {
        const auto count = ::read (file, buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        bytes.append (buffer, (size_t) count);
    }

    ::close (file);

    for (size_t start = 0; start < bytes.size();)
    {
        const auto end = bytes.find ('\0', start);
        arguments.push_back (bytes.substr (start, end == std::string::npos ? std::string::npos : end - start));

        if (end == std::string::npos)
            break;

        start = end + 1;
    }
   #endif

    return arguments;
}

void WebViewHelperLifetime::tieToParentIfHelper()
{
   #if defined(__linux__)
    const auto commandPipe = findCommandPipe (readOwnArguments());

    if (commandPipe < 0)
        return;

    // The kernel sends this when the thread that forked the helper ends, which
    // is the parent's message thread: it lives as long as any web view does.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    // A parent that died before that request is not the parent now: the helper
    // belongs to init or a subreaper, which holds no end of its pipe. Where the
    // parent's descriptors cannot be read, only init as the parent tells.
    const auto parent = ::getppid();
    const auto pipe = linkTarget ("/proc/self/fd/" + std::to_string (commandPipe));
    const auto parentHoldsPipe = pipe.rfind ("pipe:[", 0) == 0 ? holdsLink (parent, pipe) : std::optional<bool>();
    const auto parentHasGone = parentHoldsPipe.has_value() ? ! *parentHoldsPipe : parent == 1;

    if (parentHasGone)
        ::_exit (1);
   #endif
}

// Referenced from the link options of everything built on the shared code, so
// that the linker keeps this file, and with it the check below, in the program
// and in the plug-in's module although nothing else calls into it.
extern "C" const bool tolvarWebViewHelperLifetime = []
{
    WebViewHelperLifetime::tieToParentIfHelper();
    return true;
}();
