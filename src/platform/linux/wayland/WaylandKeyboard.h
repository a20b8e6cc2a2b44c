#pragma once

#include "platform/KeyboardSynthesizer.h"
#include "platform/linux/wayland/WaylandKeyRoute.h"

#include <functional>

namespace platform {

class RemoteDesktopPortal;
class UinputKeyboard;
class WaylandSession;
class XTestKeyboard;

// Synthesises keys in a Wayland session. Native Wayland windows get them from a virtual
// keyboard of the compositor's (zwp_virtual_keyboard_v1, offered by wlroots compositors) on
// our own Wayland connection, or, where the compositor offers none (GNOME, KDE), from the
// RemoteDesktop portal's keyboard once the user agreed, else from our own uinput keyboard when
// /dev/uinput is writable; windows of XWayland programs get them through
// XTest, which only they see. The choice is made at each paste (WaylandKeyRoute). Main thread.
class WaylandKeyboard : public KeyboardSynthesizer {
public:
    // Runs the callback once the clipboard writes under way have landed, so the target finds
    // the new content when the paste chord reaches it.
    using AfterClipboardWrites = std::function<void(std::function<void()>)>;

    // uinput: our kernel keyboard, none where it is not to be used; portal: the RemoteDesktop
    // portal's session, none where it is not asked for.
    WaylandKeyboard(WaylandSession& session, XTestKeyboard& xtest, UinputKeyboard* uinput = nullptr,
                    AfterClipboardWrites afterClipboardWrites = {}, RemoteDesktopPortal* portal = nullptr);

    // Whether keys reach native Wayland windows: the compositor offers the virtual keyboard,
    // or our uinput keyboard is there (or being made).
    bool reachesWaylandWindows() const;
    // Whether a paste now would reach the focused window: a native one as above, or an
    // XWayland one through XTest (on every compositor, uinput or not).
    bool reachesFocusedWindow() const;
    // The ways open right now; `uinputBeingMade` counts a uinput keyboard still being made.
    WaylandKeyWays currentWays(bool uinputBeingMade) const;
    // Whether the keyboard focus is on a window of an XWayland program.
    bool xwaylandWindowFocused() const;

    // The kernel key code our uinput keyboard sends a virtual key code as: where the user's
    // layout (which the compositor reads our keys through) has it, as XWayland's keymap shows;
    // the standard US place when XWayland cannot tell.
    static int uinputKeyCodeFor(XTestKeyboard& xtest, quint16 keyCode);

    std::unique_ptr<SyntheticKeySource> createEventSource() override;
    quint64 heldModifierFlags() override;
    PasteChord pasteChordForFocusedWindow() override;
    // An XWayland window asks our X clipboard for its types as it does on X11; what native
    // windows ask goes through the compositor, which we do not see.
    std::unique_ptr<PasteboardRequestWatch> watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked) override;

private:
    WaylandSession& session_;
    XTestKeyboard& xtest_;
    UinputKeyboard* uinput_;
    RemoteDesktopPortal* portal_;
    AfterClipboardWrites afterClipboardWrites_;
};

} // namespace platform
