#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <functional>

class HostRunLoop;

// The frame a Linux host gives a plug-in's view (IPlugFrame): it offers the
// host's run loop, and answers a resize the view asks for as a host does,
// its own window first, then the view's onSize. Owned by the host: it counts
// no references.
class HostPlugFrame final : public Steinberg::IPlugFrame
{
public:
    using ResizeWindow = std::function<void (const Steinberg::ViewRect&)>;

    HostPlugFrame (HostRunLoop&, ResizeWindow);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override;

    int numResizeRequests = 0;
    Steinberg::ViewRect lastRequest {};

private:
    HostRunLoop& runLoop;
    ResizeWindow resizeWindow;
    bool resizing = false;
};
