#pragma once

#include "pluginterfaces/gui/iplugview.h"
#include "tests/support/HostPlugFrame.h"

class HostRunLoop;
class Vst3Plugin;

// The plug-in's editor view as a Linux VST3 host opens it, through the SDK's
// interfaces alone: an X11 window of the host's own, on a connection of its
// own to the display, and a frame that offers the host's run loop, which the
// test dispatches. The steps are apart, for hosts that take them in another
// order or leave one out; whatever is still open goes in the destructor.
class Vst3Editor
{
public:
    Vst3Editor (Vst3Plugin&, HostRunLoop&);
    ~Vst3Editor();

    Vst3Editor (const Vst3Editor&) = delete;
    Vst3Editor& operator= (const Vst3Editor&) = delete;

    // The host's window is there to attach to.
    bool hasWindow() const { return window != 0; }

    // IEditController::createView ("editor") and IPlugView::setFrame: whether a view came.
    bool create();
    // IPlugView::attached to the host's window, as kPlatformTypeX11EmbedWindowID.
    Steinberg::tresult attach();
    Steinberg::tresult remove();
    // setFrame (nullptr) and the host's reference released.
    void release();

    // create and attach; remove and release.
    bool open();
    void close();

    Steinberg::tresult onSize (Steinberg::ViewRect);
    Steinberg::tresult checkSizeConstraint (Steinberg::ViewRect&);
    Steinberg::tresult getSize (Steinberg::ViewRect&);

    Steinberg::IPlugView* view = nullptr;
    HostPlugFrame frame;

private:
    void resizeWindow (const Steinberg::ViewRect&);

    Vst3Plugin& plugin;
    void* display = nullptr;
    unsigned long window = 0;
    bool attached = false;
};
