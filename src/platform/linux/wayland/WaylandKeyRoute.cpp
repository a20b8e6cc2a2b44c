/*
 * Tests the flags of one snapshot in a fixed order, the first usable way winning, and judges from
 * that same choice whether the focused window is reached.
 */
#include "platform/linux/wayland/WaylandKeyRoute.h"

namespace platform {

WaylandKeyRoute chooseWaylandKeyRoute(const WaylandKeyWays& ways)
{
    if (ways.xwaylandWindowFocused && ways.xtestUsable)
        return WaylandKeyRoute::xtest;
    if (ways.virtualKeyboardOffered)
        return WaylandKeyRoute::virtualKeyboard;
    if (ways.portalReady)
        return WaylandKeyRoute::portal;
    if (ways.uinputReady)
        return WaylandKeyRoute::uinput;
    // No XWayland window is known to be focused here, so reachesFocusedWindow answers false for
    // this choice although keys can still be sent.
    if (ways.xtestUsable)
        return WaylandKeyRoute::xtest;
    return WaylandKeyRoute::none;
}

bool reachesFocusedWindow(const WaylandKeyWays& ways)
{
    switch (chooseWaylandKeyRoute(ways)) {
    case WaylandKeyRoute::xtest:
        return ways.xwaylandWindowFocused;
    case WaylandKeyRoute::none:
        return false;
    default:
        return true;
    }
}

} // namespace platform
