/*
 * Offers the frame itself and the host's run loop through queryInterface, and handles a view's
 * resize request by resizing the host window and then calling the view's onSize, counting every
 * request on the way.
 */
#include "tests/support/HostPlugFrame.h"

#include "tests/support/HostInterfaces.h"
#include "tests/support/HostRunLoop.h"

#include <utility>

using namespace Steinberg;

HostPlugFrame::HostPlugFrame (HostRunLoop& loop, ResizeWindow resize)
    : runLoop (loop), resizeWindow (std::move (resize))
{
}

tresult PLUGIN_API HostPlugFrame::queryInterface (const TUID asked, void** object)
{
    // A query for IRunLoop returns the loop object, not the frame.
    return HostInterfaces::query (asked, object, { { IPlugFrame_iid, this },
                                                   { Linux::IRunLoop_iid, &runLoop },
                                                   { FUnknown_iid, this } });
}

tresult PLUGIN_API HostPlugFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    ++numResizeRequests;
    // Counted and recorded before the nested check, so the test sees every request, including the
    // ones that return early.
    lastRequest = *newSize;

    // The view's onSize may ask again: the host's window already has that size.
    if (resizing)
        return kResultTrue;

    // The window is resized before onSize, so the view finds the host window already at the new
    // size.
    resizing = true;
    resizeWindow (*newSize);
    const auto result = view->onSize (newSize);
    resizing = false;
    return result;
}
