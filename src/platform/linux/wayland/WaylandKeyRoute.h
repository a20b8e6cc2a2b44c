#pragma once

namespace platform {

// Which way synthesised keys take in a Wayland session.
enum class WaylandKeyRoute {
    xtest,           // XWayland's XTest: only XWayland windows see it
    virtualKeyboard, // the compositor's virtual keyboard (zwp_virtual_keyboard_v1)
    portal,          // the RemoteDesktop portal's keyboard, granted by the user
    uinput,          // our own kernel keyboard, read by the compositor like a real one
    none,
};

// What the session offers at the moment of a paste.
struct WaylandKeyWays {
    bool xwaylandWindowFocused = false;
    bool virtualKeyboardOffered = false;
    bool uinputReady = false;
    bool xtestUsable = false;
    bool portalReady = false;
};

// XTest for a focused XWayland window (its keys are announced to our X11 key monitor, which
// then leaves them out); otherwise the compositor's virtual keyboard where offered, else the
// portal's, else uinput, else XTest, which reaches XWayland windows when the focus could not
// be told.
WaylandKeyRoute chooseWaylandKeyRoute(const WaylandKeyWays& ways);

// Whether the chosen way reaches the window that has the focus: XTest reaches only XWayland's.
bool reachesFocusedWindow(const WaylandKeyWays& ways);

} // namespace platform
