#include "platform/linux/x11/X11KeyMonitor.h"

#include "platform/KeyCodes.h"
#include "platform/linux/x11/SyntheticKeyEchoes.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

X11KeyMonitor::X11KeyMonitor(const QByteArray& displayName, SyntheticKeyEchoes* echoes) : echoes_(echoes)
{
    if (!open(displayName))
        close();
}

X11KeyMonitor::~X11KeyMonitor() { close(); }

bool X11KeyMonitor::reportsFunctionKey() const
{
    if (!display_)
        return false;
    const std::vector<unsigned long> keysyms = X11VirtualKeyMap::keysymsForKeyCode(KeyCode::function);
    return std::any_of(keysyms.begin(), keysyms.end(),
                       [this](unsigned long keysym) { return XKeysymToKeycode(display_, keysym) != 0; });
}

bool X11KeyMonitor::open(const QByteArray& displayName)
{
    display_ = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display_)
        return false;

    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2)
        return false;

    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &xkbOpcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor))
        return false;
    // Keep the key map current when the layout changes, and the lock state when Caps Lock
    // is switched by anything other than a key we see.
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    if (XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1) != Success)
        return false;

    queryCapsLock();
    seedHeldModifiers();
    XFlush(display_);

    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11KeyMonitor::readEvents);
    // Events may already wait in Xlib's queue, read along with the replies above.
    QMetaObject::invokeMethod(this, &X11KeyMonitor::readEvents, Qt::QueuedConnection);
    return true;
}

void X11KeyMonitor::close()
{
    delete notifier_;
    notifier_ = nullptr;
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    heldModifiers_.clear();
}

std::optional<KeyMonitorToken> X11KeyMonitor::installMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                             std::function<void(const KeyEvent&)> handler)
{
    if (!isActive())
        return std::nullopt;
    if (monitors_.empty()) {
        // Monitors are installed afresh (at start, after a wake): keys may have changed while
        // nobody listened, so the held keys and the lock are read from the server again.
        heldModifiers_.clear();
        seedHeldModifiers();
        queryCapsLock();
    }
    const KeyMonitorToken token = nextToken_++;
    monitors_.emplace(token, Monitor{kind, scope, std::move(handler)});
    return token;
}

void X11KeyMonitor::removeMonitor(KeyMonitorToken token) { monitors_.erase(token); }

void X11KeyMonitor::readEvents()
{
    if (!display_)
        return;
    // XPending also reads what has arrived on the socket, so this drains everything.
    while (display_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
            if (XGetEventData(display_, &event.xcookie)) {
                const int type = event.xcookie.evtype;
                if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    const int keycode = raw->detail;
                    XFreeEventData(display_, &event.xcookie);
                    const bool pressed = type == XI_RawKeyPress;
                    if (echoes_ && echoes_->consume(keycode, pressed))
                        continue; // our own paste chord, not the user's keys
                    deliverPendingCapsLock();
                    handleRawKey(keycode, pressed);
                    continue;
                }
                XFreeEventData(display_, &event.xcookie);
                if (type == XI_RawButtonPress) {
                    deliverPendingCapsLock();
                    dispatch(KeyEventKind::pointerButtonDown, KeyEvent{KeyCode::unknown, currentFlags()});
                }
            }
        } else if (event.type == xkbEventBase_) {
            const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
            if (xkb->xkb_type == XkbMapNotify)
                XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
            else if (xkb->xkb_type == XkbStateNotify) {
                capsLocked_ = reinterpret_cast<const XkbStateNotifyEvent*>(&event)->locked_mods & LockMask;
                deliverPendingCapsLock();
            }
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
    // Nothing more came with the Caps Lock key: the lock did not change.
    deliverPendingCapsLock();
}

void X11KeyMonitor::deliverPendingCapsLock()
{
    if (std::exchange(capsLockChangePending_, false))
        dispatch(KeyEventKind::flagsChanged, KeyEvent{KeyCode::capsLock, currentFlags()});
}

quint16 X11KeyMonitor::virtualKeyCodeFor(int x11KeyCode) const
{
    // The unshifted symbol of the first layout: the C key is the C key whatever is held.
    const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<::KeyCode>(x11KeyCode), 0, 0);
    return X11VirtualKeyMap::keyCodeForKeysym(keysym);
}

void X11KeyMonitor::handleRawKey(int x11KeyCode, bool pressed)
{
    const quint16 keyCode = virtualKeyCodeFor(x11KeyCode);
    if (!X11VirtualKeyMap::isModifierKeyCode(keyCode)) {
        if (pressed)
            dispatch(KeyEventKind::keyDown, KeyEvent{keyCode, currentFlags()});
        return;
    }
    if (keyCode == KeyCode::capsLock) {
        // The raw event comes before the server has applied the key; the lock state it
        // leads to arrives right after it as a state notification, so the change is handed
        // on once that has been read.
        capsLockChangePending_ = true;
        return;
    }
    if (pressed) {
        if (heldModifiers_.count(x11KeyCode))
            return; // a repeat of a held key changes nothing
        heldModifiers_[x11KeyCode] = keyCode;
    } else {
        heldModifiers_.erase(x11KeyCode);
    }
    dispatch(KeyEventKind::flagsChanged, KeyEvent{keyCode, currentFlags()});
}

quint64 X11KeyMonitor::currentFlags() const
{
    quint64 flags = capsLocked_ ? ModifierFlag::capsLock : 0;
    for (const auto& [x11KeyCode, keyCode] : heldModifiers_)
        flags |= modifierFlagForKeyCode(keyCode);
    return flags;
}

void X11KeyMonitor::queryCapsLock()
{
    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success)
        capsLocked_ = state.locked_mods & LockMask;
}

void X11KeyMonitor::seedHeldModifiers()
{
    char keys[32];
    XQueryKeymap(display_, keys);
    for (int x11KeyCode = 8; x11KeyCode < 256; ++x11KeyCode) {
        if (!(keys[x11KeyCode / 8] & (1 << (x11KeyCode % 8))))
            continue;
        const quint16 keyCode = virtualKeyCodeFor(x11KeyCode);
        if (modifierFlagForKeyCode(keyCode))
            heldModifiers_[x11KeyCode] = keyCode;
    }
}

void X11KeyMonitor::dispatch(KeyEventKind kind, const KeyEvent& event)
{
    // Raw events do not say which window gets the key; the application's focus does.
    const KeyMonitorScope scope = QGuiApplication::applicationState() == Qt::ApplicationActive
                                      ? KeyMonitorScope::thisApplication
                                      : KeyMonitorScope::otherApplications;
    std::vector<KeyMonitorToken> targets;
    for (const auto& [token, monitor] : monitors_) {
        if (monitor.kind == kind && monitor.scope == scope)
            targets.push_back(token);
    }
    // A handler may add or remove monitors; each is looked up again before it is called.
    for (KeyMonitorToken token : targets) {
        auto it = monitors_.find(token);
        if (it == monitors_.end())
            continue;
        auto handler = it->second.handler;
        handler(event);
    }
}

} // namespace platform
