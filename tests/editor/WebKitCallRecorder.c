/* Stands in for libwebkit2gtk-4.1.so, the name JUCE's web view opens WebKit
 * by, when its folder leads LD_LIBRARY_PATH: every function is passed on to
 * the real library, and each script or function body handed to WebKit is
 * recorded as a line in the file that TOLVAR_WEBKIT_CALL_LOG names:
 *
 *     run|call EMIT HASH
 *
 * run: webkit_web_view_run_javascript; call:
 * webkit_web_view_call_async_javascript_function; EMIT: 1 when the text calls
 * JUCE's emitByBackend; HASH: the text's 64-bit FNV-1a hash.
 *
 * Built without TOLVAR_RECORDER_HAS_CALL_ASYNC it lacks the call_async
 * functions, as WebKit before 2.40 does. x86-64: each forwarded function is a
 * jump through a pointer resolved on load. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define TOLVAR_FORWARD_POINTER(name) __attribute__ ((used)) static void* real_##name;
#include "WebKitForwardedFunctions.h"
#undef TOLVAR_FORWARD_POINTER

#define TOLVAR_FORWARD_POINTER(name)                      \
    __asm__ (".text\n"                                    \
             ".globl " #name "\n"                         \
             ".type " #name ", @function\n"               \
             #name ":\n"                                  \
             "    jmp *real_" #name "(%rip)\n"            \
             ".size " #name ", . - " #name "\n");
#include "WebKitForwardedFunctions.h"
#undef TOLVAR_FORWARD_POINTER

static void* realLibrary;
static int logFile = -1;

typedef void (*RunJavascript) (void*, const char*, void*, void*, void*);
static RunJavascript realRunJavascript;

#ifdef TOLVAR_RECORDER_HAS_CALL_ASYNC
typedef void (*CallAsyncJavascriptFunction) (void*, const char*, long, void*, const char*, const char*, void*, void*, void*);
static CallAsyncJavascriptFunction realCallAsyncJavascriptFunction;
__attribute__ ((used)) static void* real_webkit_web_view_call_async_javascript_function_finish;

__asm__ (".text\n"
         ".globl webkit_web_view_call_async_javascript_function_finish\n"
         ".type webkit_web_view_call_async_javascript_function_finish, @function\n"
         "webkit_web_view_call_async_javascript_function_finish:\n"
         "    jmp *real_webkit_web_view_call_async_javascript_function_finish(%rip)\n");
#endif

__attribute__ ((constructor)) static void loadRealLibrary (void)
{
    realLibrary = dlopen ("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);

    if (realLibrary == NULL)
    {
        fprintf (stderr, "WebKitCallRecorder: %s\n", dlerror());
        abort();
    }

#define TOLVAR_FORWARD_POINTER(name) real_##name = dlsym (realLibrary, #name);
#include "WebKitForwardedFunctions.h"
#undef TOLVAR_FORWARD_POINTER

    realRunJavascript = (RunJavascript) dlsym (realLibrary, "webkit_web_view_run_javascript");

#ifdef TOLVAR_RECORDER_HAS_CALL_ASYNC
    realCallAsyncJavascriptFunction = (CallAsyncJavascriptFunction) dlsym (realLibrary, "webkit_web_view_call_async_javascript_function");
    real_webkit_web_view_call_async_javascript_function_finish = dlsym (realLibrary, "webkit_web_view_call_async_javascript_function_finish");
#endif

    const char* path = getenv ("TOLVAR_WEBKIT_CALL_LOG");

    if (path != NULL)
        logFile = open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void record (const char* kind, const char* text, long length)
{
    if (logFile < 0 || text == NULL)
        return;

    const size_t size = length < 0 ? strlen (text) : (size_t) length;
    uint64_t hash = 14695981039346656037ull;

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ (unsigned char) text[i]) * 1099511628211ull;

    char line[64];
    const int emits = memmem (text, size, "emitByBackend", 13) != NULL;
    const int n = snprintf (line, sizeof line, "%s %d %016llx\n", kind, emits, (unsigned long long) hash);

    /* One write per line, so lines from any thread stay whole. */
    if (write (logFile, line, (size_t) n) != n)
        abort();
}

__attribute__ ((visibility ("default"))) void webkit_web_view_run_javascript (void* view, const char* script, void* cancellable,
                                                                             void* callback, void* data)
{
    record ("run", script, -1);
    realRunJavascript (view, script, cancellable, callback, data);
}

#ifdef TOLVAR_RECORDER_HAS_CALL_ASYNC
__attribute__ ((visibility ("default"))) void webkit_web_view_call_async_javascript_function (void* view, const char* body, long length,
                                                                                             void* arguments, const char* world,
                                                                                             const char* sourceUri, void* cancellable,
                                                                                             void* callback, void* data)
{
    record ("call", body, length);
    realCallAsyncJavascriptFunction (view, body, length, arguments, world, sourceUri, cancellable, callback, data);
}
#endif
