/*
 * Replaces the process's allocation entry points and pthread_mutex_lock with versions that bump
 * thread-local counters while the calling thread is armed. The allocators then forward to glibc's
 * internal __libc_* functions, and the lock forwards to the next pthread_mutex_lock in link order.
 * arm zeroes this thread's counts and sets the flag; disarm clears it and returns a copy, so only
 * calls made in between, on that thread, are counted. Every operator new form and every C
 * allocator counts one allocation per call; free and every operator delete only release memory and
 * are never counted.
 */
#include "tests/support/AllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Glibc's own allocator entry points: calling these instead of malloc and friends keeps the
// replacements below from calling themselves.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
// Per thread, so work on other threads never changes the counts of the thread that armed.
thread_local bool armed = false;
thread_local AllocationCounter::Counts counts;

// The pthread_mutex_lock that the one below stands in front of (the C library's,
// or a sanitizer's), found on the first call: libraries lock before any static
// initialiser of this file could run.
using MutexLock = int (*) (pthread_mutex_t*);
std::atomic<MutexLock> nextMutexLock { nullptr };

void countAllocation() noexcept
{
    if (armed)
        ++counts.allocations;
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    countAllocation();
    // A zero-byte new still needs a distinct, non-null pointer, so it asks for one byte.
    const auto bytes = size == 0 ? 1 : size;
    // Alignments up to alignof (std::max_align_t) are what malloc already gives; a larger one, say
    // align_val_t 64, goes to memalign (64, bytes).
    if (void* p = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes))
        return p;
    throw std::bad_alloc();
}
} // namespace

void AllocationCounter::arm() noexcept
{
    // Zeroed before arming, so each arm..disarm span reports only its own calls.
    counts = {};
    armed = true;
}

AllocationCounter::Counts AllocationCounter::disarm() noexcept
{
    armed = false;
    return counts;
}

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++counts.locks;

    auto next = nextMutexLock.load (std::memory_order_relaxed);

    // The first lock on any thread looks up the next definition with RTLD_NEXT; threads racing
    // here each look it up and store the result.
    if (next == nullptr)
    {
        next = reinterpret_cast<MutexLock> (::dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        nextMutexLock.store (next, std::memory_order_relaxed);
    }

    return next (mutex);
}

void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Every realloc counts as one allocation, whatever pointer and size it is given.
    countAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    countAllocation();
    *out = __libc_memalign (alignment, size);
    // Any failure, whatever its cause, is reported as ENOMEM.
    return *out != nullptr ? 0 : ENOMEM;
}

// Releases are never counted; memory from memalign is released through the same free as memory
// from malloc.
void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

// The sized and aligned forms ignore the size and alignment, since free needs neither.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
