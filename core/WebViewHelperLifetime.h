#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Ends the web view's helper process together with the process that started it.
//
// On Linux JUCE shows a web view from a helper process: the standalone program
// started again with "--juce-gtkwebkitfork-child", or, for a plug-in, a small
// loader in the temporary folder that opens the plug-in's module. The helper
// is told to quit through a pipe; when its parent dies instead (SIGTERM,
// SIGKILL, a crashing host), the helper spins on the closed pipe at a full
// core and never ends. So, as the helper starts, it asks the kernel to kill it
// when its parent ends.
//
// The check runs from this file's static initialiser, which runs in both kinds
// of helper (before main in the program, while the loader opens the module),
// and does nothing in any other process.
class WebViewHelperLifetime
{
public:
    // The descriptor of the pipe the helper reads its commands from, when these
    // are a helper's arguments (argv, with the program at index 0); else -1.
    static int findCommandPipe (const std::vector<std::string>& arguments);

    // Whether process pid has a descriptor on the same pipe as fd in this process.
    static bool processHoldsPipe (pid_t pid, int fd);

    // In a helper: asks for SIGKILL when the parent ends, then exits at once if
    // the parent that started it has already gone. Elsewhere: nothing.
    static void tieToParentIfHelper();

    // This process's arguments, from /proc/self/cmdline.
    static std::vector<std::string> readOwnArguments();
};
