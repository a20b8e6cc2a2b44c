#pragma once

#include <QByteArray>

#include <optional>

typedef struct _XDisplay Display;

namespace platform {

// The two names of a window's WM_CLASS property.
struct WindowClass {
    QByteArray instanceName;
    QByteArray className;
};

// A window with its WM_CLASS.
struct ClassedWindow {
    unsigned long window;
    WindowClass windowClass;
};

// The window that typed keys go to now, taken as focusedWindowClass says.
std::optional<ClassedWindow> focusedClassedWindow(Display* display);

// The process that made the window, when it runs on this machine and says which it is
// (_NET_WM_PID, with WM_CLIENT_MACHINE naming this host); 0 otherwise.
long windowProcessOnThisMachine(Display* display, unsigned long window);

// The WM_CLASS of the window that typed keys go to now: the window manager's active window
// (_NET_ACTIVE_WINDOW), or without a window manager that says so, the input focus (the window
// under the pointer when the focus follows the pointer), taken up to the nearest ancestor that
// has a WM_CLASS. None when no such window is found.
std::optional<WindowClass> focusedWindowClass(Display* display);

// The window that typed keys go to now, found as focusedWindowClass finds it (before the step
// to an ancestor with a WM_CLASS). None when there is none.
std::optional<unsigned long> focusedWindow(Display* display);

// Whether a running window manager names an active window. Under XWayland the compositor's
// window manager names one only while an XWayland window has the keyboard focus.
bool windowManagerNamesActiveWindow(Display* display);

} // namespace platform
