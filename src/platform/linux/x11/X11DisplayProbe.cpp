/*
 * Opens a connection to the X server and closes it at once, keeping only whether that worked.
 */
#include "platform/linux/x11/X11DisplayProbe.h"

#include <X11/Xlib.h>

namespace platform {

bool canOpenX11Display(const QByteArray& name)
{
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace platform
