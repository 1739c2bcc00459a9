/*
 * Acts as a single-threaded Linux run loop for a plug-in: registered descriptor handlers and
 * timers are kept in vectors, and serve makes one pass that polls the descriptors, calls the
 * handlers whose descriptor is ready, then fires each timer that has come due. dispatchReady,
 * runFor and runUntil all drive serve, differing only in how long they wait and when they stop.
 * Callbacks run only inside these calls, on the thread that makes them.
 */
#include "tests/support/HostRunLoop.h"

#include "tests/support/HostInterfaces.h"

#include <poll.h>

#include <algorithm>

using namespace Steinberg;

namespace
{
// A closed peer (hang-up) or an error is handed to the plug-in too: it finds
// out by reading, as from a host whose loop watches for input.
constexpr short servedEvents = POLLIN | POLLHUP | POLLERR;

// Rounds of dispatchReady: enough for a burst of messages that post others.
constexpr int maxReadyRounds = 64;

// What runUntil waits at most between two looks at its condition.
constexpr std::chrono::milliseconds conditionInterval { 10 };
} // namespace

tresult PLUGIN_API HostRunLoop::queryInterface (const TUID asked, void** object)
{
    return HostInterfaces::query (asked, object, { { Linux::IRunLoop_iid, this }, { FUnknown_iid, this } });
}

tresult PLUGIN_API HostRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;

    // The same handler may be registered for several descriptors; each pair is its own entry.
    handlers.push_back ({ handler, fd });
    return kResultTrue;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    const auto before = handlers.size();
    // Removes every entry for the handler, whatever its descriptor; kInvalidArgument when none was
    // registered.
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const Handler& h) { return h.handler == handler; }),
                    handlers.end());
    return handlers.size() < before ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API HostRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    // Intervals above 1 << 30 ms, about 12 days, are clamped to that.
    const std::chrono::milliseconds interval ((std::chrono::milliseconds::rep) std::min<Linux::TimerInterval> (milliseconds, 1u << 30));
    // First due one interval after registering, not at once.
    timers.push_back ({ handler, interval, Clock::now() + interval });
    return kResultTrue;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    const auto before = timers.size();
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return timers.size() < before ? kResultTrue : kInvalidArgument;
}

bool HostRunLoop::isRegistered (const Handler& wanted) const
{
    return std::any_of (handlers.begin(), handlers.end(),
                        [&] (const Handler& h) { return h.handler == wanted.handler && h.fd == wanted.fd; });
}

bool HostRunLoop::isRegistered (Linux::ITimerHandler* wanted) const
{
    return std::any_of (timers.begin(), timers.end(), [wanted] (const Timer& t) { return t.handler == wanted; });
}

bool HostRunLoop::serve (std::chrono::milliseconds wait)
{
    std::vector<pollfd> fds;
    // Only POLLIN is asked for; poll reports POLLHUP and POLLERR regardless, and servedEvents lets
    // them through.
    for (const auto& h : handlers)
        fds.push_back ({ h.fd, POLLIN, 0 });

    // A handler may register or unregister handlers, its own or others', as
    // it runs: each is served only while it is still registered.
    const auto polled = handlers;
    bool served = false;

    // A poll error or a timeout skips the descriptors but still runs the due timers below.
    if (::poll (fds.data(), (nfds_t) fds.size(), (int) wait.count()) > 0)
    {
        for (size_t i = 0; i < fds.size(); ++i)
        {
            // polled and fds share indexes, since both were built from the same handlers list.
            if ((fds[i].revents & servedEvents) != 0 && isRegistered (polled[i]))
            {
                polled[i].handler->onFDIsSet (polled[i].fd);
                served = true;
            }
        }
    }

    const auto now = Clock::now();
    // Timers are walked over a copy for the same reason as the handlers.
    const auto scheduled = timers;

    for (const auto& timer : scheduled)
    {
        if (timer.due > now || ! isRegistered (timer.handler))
            continue;

        // The new due time counts from now, not from the old one: a 100 ms timer served 30 ms late
        // next fires 100 ms after this pass, and missed ticks are not made up.
        for (auto& t : timers)
            if (t.handler == timer.handler)
                t.due = now + t.interval;

        timer.handler->onTimer();
        served = true;
    }

    return served;
}

std::chrono::milliseconds HostRunLoop::waitUntil (Clock::time_point deadline) const
{
    auto until = deadline;
    for (const auto& t : timers)
        until = std::min (until, t.due);

    // Rounded up, so a timer 0.4 ms away gives a 1 ms wait rather than a 0 ms busy poll; times
    // already past give 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (until - Clock::now());
    return std::max (left, std::chrono::milliseconds (0));
}

void HostRunLoop::dispatchReady()
{
    // Zero-wait passes repeat while each one serves something, up to 64, so callbacks that make
    // more work ready are drained without blocking.
    for (int round = 0; round < maxReadyRounds && serve (std::chrono::milliseconds (0)); ++round)
    {
    }
}

void HostRunLoop::runFor (std::chrono::milliseconds duration)
{
    const auto deadline = Clock::now() + duration;

    // Each wait ends at the next timer or at the deadline, whichever comes first.
    while (Clock::now() < deadline)
        serve (waitUntil (deadline));
}

bool HostRunLoop::runUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;

    for (;;)
    {
        if (done())
            return true;

        if (Clock::now() >= deadline)
            return false;

        // Waits at most 10 ms at a time so done is checked often even when nothing happens;
        // because done is checked before any wait, a condition already true returns at once
        // without serving.
        serve (waitUntil (std::min (deadline, Clock::now() + conditionInterval)));
    }
}
