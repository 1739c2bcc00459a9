#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <functional>
#include <vector>

// The run loop on which a Linux VST3 host serves its plug-ins
// (Linux::IRunLoop): the descriptors and timers a plug-in registers are handed
// back to it on the thread that dispatches, and only while it dispatches. The
// host owns it, so it counts no references, and holds none on the handlers:
// a plug-in unregisters a handler before it goes.
class HostRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    using Clock = std::chrono::steady_clock;

    HostRunLoop() = default;
    HostRunLoop (const HostRunLoop&) = delete;
    HostRunLoop& operator= (const HostRunLoop&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler*) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override;

    // Every ready descriptor and due timer, without waiting. A descriptor that
    // stays ready is served a bounded number of times, so it cannot hold the
    // caller.
    void dispatchReady();

    // Dispatches for that long, waiting on the descriptors in between.
    void runFor (std::chrono::milliseconds);

    // Dispatches until done() holds, at most for timeout: whether it held.
    bool runUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout);

    size_t numEventHandlers() const { return handlers.size(); }
    size_t numTimers() const { return timers.size(); }

private:
    struct Handler
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    // Waits on the descriptors at most that long, then serves the ready ones
    // and the due timers: whether it served any.
    bool serve (std::chrono::milliseconds wait);
    // Until the deadline or the next timer, whichever comes first.
    std::chrono::milliseconds waitUntil (Clock::time_point deadline) const;
    bool isRegistered (const Handler&) const;
    bool isRegistered (Steinberg::Linux::ITimerHandler*) const;

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};
