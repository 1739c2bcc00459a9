// JUCE's shutdown while its timer thread posts a message, with the settings
// file in use. The thread must be gone before the message queue is: JUCE joins
// it only once the last juce::Timer is deleted, and a PropertiesFile is one.
//
// The interleaving is forced. With no loop to dispatch them, the thread posts
// a due timer's message and posts it again 300 ms later; that second post is
// held as it takes the queue's lock until the shutdown is over (or, when the
// shutdown itself waits for the thread, for two seconds). A thread still alive
// then adds its message to the freed queue, which AddressSanitizer reports.
#include <juce_events/juce_events.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "editor/SettingsFile.h"
#include "tests/support/TestHome.h"

namespace
{
std::mutex mutex;
std::condition_variable changed;
bool postHeld = false, shutdownOver = false;

std::atomic<bool> armed { false };
std::atomic<pthread_mutex_t*> queueLock { nullptr };

// On the timer thread: 1 once its first post wrote its wake-up byte, whose
// next lock is the queue's own (taken again as the post ends), 2 after that.
thread_local int postStep = 0;

template <typename Function>
Function next (std::atomic<Function>& cached, const char* name)
{
    auto function = cached.load();

    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
        cached.store (function);
    }

    return function;
}

std::atomic<ssize_t (*) (int, const void*, size_t)> nextWrite { nullptr };
std::atomic<int (*) (pthread_mutex_t*)> nextLock { nullptr };
} // namespace

extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    if (armed.load() && queueLock.load() == nullptr && size == 1
        && *static_cast<const unsigned char*> (data) == 0xff && ! juce::MessageManager::existsAndIsCurrentThread())
        postStep = 1;

    return next (nextWrite, "write") (fd, data, size);
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* lock)
{
    if (postStep == 1)
    {
        queueLock = lock;
        postStep = 2;
    }
    else if (postStep == 2 && lock == queueLock.load() && armed.exchange (false))
    {
        std::unique_lock held (mutex);
        postHeld = true;
        changed.notify_all();
        changed.wait_for (held, std::chrono::seconds (2), [] { return shutdownOver; });
    }

    return next (nextLock, "pthread_mutex_lock") (lock);
}

int main()
{
    TestHome::install();

    {
        juce::ScopedJuceInitialiser_GUI juce;
        SettingsFile::saveThemeSetting ("Acid");

        armed = true;
        juce::Timer::callAfterDelay (1, [] {});

        std::unique_lock lock (mutex);

        if (! changed.wait_for (lock, std::chrono::seconds (10), [] { return postHeld; }))
        {
            std::fprintf (stderr, "the timer thread never posted twice\n");
            return 1;
        }
    }

    {
        std::lock_guard lock (mutex);
        shutdownOver = true;
    }

    changed.notify_all();

    // Time for a thread left alive to finish its post.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    return 0;
}
