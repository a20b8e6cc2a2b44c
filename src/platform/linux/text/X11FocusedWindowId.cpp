/*
 * Answers which window has the focus over an X connection that is opened at the first call, reused
 * after that and closed with the object.
 */
#include "platform/linux/text/X11FocusedWindowId.h"

#include "platform/linux/x11/X11FocusedWindow.h"

#include <X11/Xlib.h>

namespace platform {

X11FocusedWindowId::X11FocusedWindowId(QByteArray displayName) : displayName_(std::move(displayName)) {}

X11FocusedWindowId::~X11FocusedWindowId()
{
    if (display_)
        XCloseDisplay(display_);
}

std::optional<quint64> X11FocusedWindowId::focusedWindowId()
{
    // Set before the attempt, so a display that failed to open is not tried again.
    if (!opened_) {
        opened_ = true;
        display_ = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    }
    if (!display_)
        return std::nullopt;
    const std::optional<unsigned long> window = focusedWindow(display_);
    if (!window)
        return std::nullopt;
    return static_cast<quint64>(*window);
}

} // namespace platform
