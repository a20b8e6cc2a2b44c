#include "platform/linux/wayland/WaylandKeyRoute.h"

namespace platform {

WaylandKeyRoute chooseWaylandKeyRoute(const WaylandKeyWays& ways)
{
    if (ways.xwaylandWindowFocused && ways.xtestUsable)
        return WaylandKeyRoute::xtest;
    if (ways.virtualKeyboardOffered)
        return WaylandKeyRoute::virtualKeyboard;
    if (ways.uinputReady)
        return WaylandKeyRoute::uinput;
    if (ways.xtestUsable)
        return WaylandKeyRoute::xtest;
    return WaylandKeyRoute::none;
}

} // namespace platform
