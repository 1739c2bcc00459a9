/*
 * Opens the plug-in's editor into a host-owned X11 window. The constructor opens its own display
 * connection and maps a window; create, attach, remove and release then drive the IPlugView in
 * turn, with open and close pairing them. The frame forwards the plug-in's resize requests to
 * resizeWindow, and the destructor closes the view before it destroys the window and the
 * connection.
 */
#include "tests/support/Vst3Editor.h"

#include "tests/support/HostRunLoop.h"
#include "tests/support/Vst3Plugin.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

using namespace Steinberg;

namespace
{
constexpr unsigned int firstWidth = 1200, firstHeight = 820;

// The protocol's window sizes are 16-bit: a host keeps its window within them.
unsigned int windowExtent (int32 from, int32 to)
{
    // Computed in 64 bits so that the difference of two int32 edges cannot overflow; e.g. left 0
    // and right 40000 give 32767, and right at or before left gives 1.
    const auto extent = (int64) to - (int64) from;
    return (unsigned int) (extent < 1 ? 1 : extent > 32767 ? 32767 : extent);
}
} // namespace

Vst3Editor::Vst3Editor (Vst3Plugin& pluginIn, HostRunLoop& runLoop)
    : frame (runLoop, [this] (const ViewRect& size) { resizeWindow (size); }),
      plugin (pluginIn)
{
    auto* x = ::XOpenDisplay (nullptr);
    // Without a display the window stays 0, so attach returns kInvalidArgument and hasWindow is
    // false.
    if (x == nullptr)
        return;

    display = x;
    const auto screen = DefaultScreen (x);
    window = ::XCreateSimpleWindow (x, RootWindow (x, screen), 0, 0, firstWidth, firstHeight, 0,
                                    BlackPixel (x, screen), BlackPixel (x, screen));
    ::XMapWindow (x, window);
    // The plug-in reparents into it over a connection of its own.
    ::XSync (x, False);
}

Vst3Editor::~Vst3Editor()
{
    close();

    if (display == nullptr)
        return;

    auto* x = static_cast<Display*> (display);
    if (window != 0)
        ::XDestroyWindow (x, window);
    ::XCloseDisplay (x);
}

bool Vst3Editor::create()
{
    // A second create while a view is held is refused, keeping the view already held.
    if (view != nullptr || plugin.controller == nullptr)
        return false;

    view = plugin.controller->createView (Vst::ViewType::kEditor);
    if (view == nullptr)
        return false;

    view->setFrame (&frame);
    return true;
}

tresult Vst3Editor::attach()
{
    if (view == nullptr || window == 0)
        return kInvalidArgument;

    const auto result = view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID);
    // Records success so that close calls removed only on a view that was attached.
    attached = result == kResultTrue || result == kResultOk;
    return result;
}

tresult Vst3Editor::remove()
{
    if (view == nullptr)
        return kInvalidArgument;

    attached = false;
    return view->removed();
}

void Vst3Editor::release()
{
    if (view == nullptr)
        return;

    // The frame is taken back before the reference is released, so the view keeps no pointer to it
    // afterwards.
    view->setFrame (nullptr);
    view->release();
    view = nullptr;
}

bool Vst3Editor::open()
{
    if (! create())
        return false;

    const auto result = attach();
    return result == kResultTrue || result == kResultOk;
}

void Vst3Editor::close()
{
    if (attached)
        remove();

    release();
}

tresult Vst3Editor::onSize (ViewRect size)
{
    return view != nullptr ? view->onSize (&size) : kInvalidArgument;
}

tresult Vst3Editor::checkSizeConstraint (ViewRect& size)
{
    return view != nullptr ? view->checkSizeConstraint (&size) : kInvalidArgument;
}

tresult Vst3Editor::getSize (ViewRect& size)
{
    return view != nullptr ? view->getSize (&size) : kInvalidArgument;
}

void Vst3Editor::resizeWindow (const ViewRect& size)
{
    if (window == 0)
        return;

    auto* x = static_cast<Display*> (display);
    ::XResizeWindow (x, window, windowExtent (size.left, size.right), windowExtent (size.top, size.bottom));
    ::XFlush (x);
}
