/*
 * Takes a fresh snapshot of the open ways for each key source, lets chooseWaylandKeyRoute pick one
 * and asks the matching backend, with XTest as the fallback when that backend yields nothing.
 * Portal and XTest sources are wrapped so that they wait for clipboard writes, while the virtual
 * keyboard and uinput are handed the same gate. The paste chord and the request watch depend only
 * on whether an XWayland window has the focus. The backends are held by reference or plain
 * pointer, so they must outlive this object.
 */
#include "platform/linux/wayland/WaylandKeyboard.h"

#include "platform/linux/evdev/EvdevKeyCodes.h"
#include "platform/linux/uinput/UinputKeyboard.h"
#include "platform/linux/wayland/ClipboardGatedKeySource.h"
#include "platform/linux/wayland/RemoteDesktopPortal.h"
#include "platform/linux/wayland/VirtualKeyboardKeySource.h"
#include "platform/linux/wayland/WaylandKeyRoute.h"
#include "platform/linux/wayland/WaylandSession.h"
#include "platform/linux/x11/X11PasteChords.h"
#include "platform/linux/x11/XTestKeyboard.h"

namespace platform {

WaylandKeyboard::WaylandKeyboard(WaylandSession& session, XTestKeyboard& xtest, UinputKeyboard* uinput,
                                 AfterClipboardWrites afterClipboardWrites, RemoteDesktopPortal* portal)
    : session_(session), xtest_(xtest), uinput_(uinput), portal_(portal),
      afterClipboardWrites_(std::move(afterClipboardWrites))
{
}

bool WaylandKeyboard::reachesWaylandWindows() const
{
    return session_.offersVirtualKeyboard() || (portal_ && portal_->isReady()) || (uinput_ && uinput_->isUsable());
}

bool WaylandKeyboard::xwaylandWindowFocused() const { return xtest_.hasFocusedWindow(); }

WaylandKeyWays WaylandKeyboard::currentWays(bool uinputBeingMade) const
{
    WaylandKeyWays ways;
    ways.xwaylandWindowFocused = xwaylandWindowFocused();
    ways.virtualKeyboardOffered = session_.offersVirtualKeyboard();
    // reachesFocusedWindow passes true, as a keyboard on its way is enough to judge by;
    // createEventSource passes false, because it needs one to send from now.
    ways.uinputReady = uinput_ && (uinputBeingMade ? uinput_->isUsable() : uinput_->isReady());
    ways.xtestUsable = xtest_.isUsable();
    ways.portalReady = portal_ && portal_->isReady();
    return ways;
}

bool WaylandKeyboard::reachesFocusedWindow() const { return platform::reachesFocusedWindow(currentWays(true)); }

std::unique_ptr<SyntheticKeySource> WaylandKeyboard::createEventSource()
{
    // uinputReady and portalReady are set only when their pointers are not null, so the cases
    // below use the pointers unchecked. A backend that returns no source leaves the switch and
    // ends at XTest.
    switch (chooseWaylandKeyRoute(currentWays(false))) {
    case WaylandKeyRoute::virtualKeyboard:
        if (auto source = VirtualKeyboardKeySource::create(session_, afterClipboardWrites_))
            return source;
        break;
    case WaylandKeyRoute::uinput:
        // The lambda holds this, so the keyboard must still be alive whenever the source looks up
        // a key code.
        if (auto source = uinput_->createEventSource(afterClipboardWrites_,
                                                     [this](quint16 keyCode) { return uinputKeyCodeFor(xtest_, keyCode); }))
            return source;
        break;
    case WaylandKeyRoute::portal:
        if (auto source = portal_->createEventSource())
            return afterClipboardWrites_
                       ? std::make_unique<ClipboardGatedKeySource>(std::move(source), afterClipboardWrites_)
                       : std::move(source);
        break;
    case WaylandKeyRoute::xtest:
    case WaylandKeyRoute::none:
        break;
    }
    // XWayland programs read the clipboard the compositor bridges from ours: the chord waits for
    // our write to be the selection there too.
    std::unique_ptr<SyntheticKeySource> xtest = xtest_.createEventSource();
    // A missing source is passed on as null, not wrapped, so the caller can still tell that there
    // is none.
    if (!xtest || !afterClipboardWrites_)
        return xtest;
    return std::make_unique<ClipboardGatedKeySource>(std::move(xtest), afterClipboardWrites_);
}

// X key code 55 gives kernel code 47, for example. A code below 8, zero included, has no kernel
// counterpart and would turn negative, so the fixed table answers instead.
int WaylandKeyboard::uinputKeyCodeFor(XTestKeyboard& xtest, quint16 keyCode)
{
    // XWayland carries the compositor's keymap, in X key codes that are the kernel's plus 8.
    if (const unsigned int x11KeyCode = xtest.x11KeyCodeFor(keyCode); x11KeyCode >= 8)
        return int(x11KeyCode) - 8;
    return evdevCodeForVirtualKeyCode(keyCode);
}

quint64 WaylandKeyboard::heldModifierFlags()
{
    // XWayland knows the modifiers held while one of its windows has the focus; for native
    // windows no client can ask.
    return xtest_.heldModifierFlags();
}

std::unique_ptr<PasteboardRequestWatch> WaylandKeyboard::watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked)
{
    if (xwaylandWindowFocused())
        return xtest_.watchPasteboardRequestsOfFocusedWindow(std::move(asked));
    return KeyboardSynthesizer::watchPasteboardRequestsOfFocusedWindow(std::move(asked));
}

PasteChord WaylandKeyboard::pasteChordForFocusedWindow()
{
    if (xwaylandWindowFocused())
        return xtest_.pasteChordForFocusedWindow();
    // The app id stands in for both names of an X11 window class, so the same chord rules serve
    // native windows.
    if (const std::optional<QString> appId = session_.activeAppId()) {
        const QByteArray name = appId->toUtf8();
        return X11PasteChords::forWindowClass(name, name);
    }
    return X11PasteChords::standard();
}

} // namespace platform
