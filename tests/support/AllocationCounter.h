#pragma once

// Counts the heap allocations and the mutex locks that the calling thread makes
// while it is armed. A program that links AllocationCounter.cpp has its global
// operator new, the C allocation functions and pthread_mutex_lock replaced by
// counting ones; other threads, and this one while disarmed, are not counted.
// Locks are the pthread mutexes that std::mutex and juce::CriticalSection use;
// spin locks and read-write locks are not seen.
class AllocationCounter
{
public:
    struct Counts
    {
        long allocations = 0;
        long locks = 0;
    };

    template <typename Function>
    static Counts during (Function&& f)
    {
        arm();
        f();
        return disarm();
    }

private:
    static void arm() noexcept;
    static Counts disarm() noexcept;
};
