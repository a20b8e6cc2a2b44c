#include "platform/linux/x11/XTestKeyboard.h"

#include "platform/KeyCodes.h"
#include "platform/linux/x11/PseudoTerminalHolder.h"
#include "platform/linux/x11/SocketHolderProcess.h"
#include "platform/linux/x11/SyntheticKeyEchoes.h"
#include "platform/linux/x11/X11FocusedWindow.h"
#include "platform/linux/x11/X11PasteChords.h"
#include "platform/linux/x11/X11PasteboardRequests.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <set>

namespace platform {

struct XTestKeyboard::Connection {
    explicit Connection(QString holderProgram) : holder(std::move(holderProgram)) {}

    // For lookups and untimed events.
    Display* display = nullptr;
    // Only for timed sequences: the server sets a client aside while an event of it waits out
    // its delay, so any question asked on this connection would wait for the whole sequence.
    Display* chordDisplay = nullptr;
    SyntheticKeyEchoes* echoes = nullptr;
    // The X server drops the requests still waiting out their delay the moment the client's
    // socket closes, so a process killed in the middle of a timed sequence would leave its keys
    // held. The holder keeps the socket open until the sequence has run.
    SocketHolderProcess holder;

    // delayMs: how long the server waits, after the request before, before it applies this one.
    bool send(Display* on, unsigned int x11KeyCode, bool down, unsigned long delayMs = 0)
    {
        if (!XTestFakeKeyEvent(on, x11KeyCode, down ? True : False, delayMs))
            return false;
        if (echoes)
            echoes->expect(static_cast<int>(x11KeyCode), down);
        return true;
    }

    // Nothing else reads this connection; take in the keyboard-map changes queued on it so
    // keysyms are looked up in the current layout.
    void takeInMapChanges()
    {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
            else if (event.type == xkbEventBase && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbMapNotify)
                XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
        }
    }

    // Looked up for every event: the layout may change between two pastes. 0: no such key.
    unsigned int x11KeyCodeFor(quint16 keyCode) const
    {
        for (unsigned long keysym : X11VirtualKeyMap::keysymsForKeyCode(keyCode)) {
            if (const unsigned int x11KeyCode = XKeysymToKeycode(display, keysym))
                return x11KeyCode;
        }
        return 0;
    }

    int xkbEventBase = -1;
    ~Connection()
    {
        if (chordDisplay)
            XCloseDisplay(chordDisplay);
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

constexpr int holdMarginMs = 500;

class XTestKeySource : public SyntheticKeySource {
public:
    explicit XTestKeySource(std::shared_ptr<XTestKeyboard::Connection> connection) : connection_(std::move(connection)) {}

    ~XTestKeySource() override
    {
        // Never leave a key of ours pressed, whatever became of the sequence.
        for (unsigned int x11KeyCode : pressed_)
            connection_->send(connection_->display, x11KeyCode, false);
        if (!pressed_.empty())
            XFlush(connection_->display);
    }

    bool postKey(quint16 keyCode, bool down, quint64 /*flags*/) override
    {
        // X derives the modifier state of the event from the keys held, so the flags the
        // event should carry follow from the modifier key pressed before it.
        Display* display = connection_->display;
        const unsigned int x11KeyCode = x11KeyCodeFor(keyCode);
        if (x11KeyCode == 0)
            return false;
        if (!connection_->send(display, x11KeyCode, down))
            return false;
        if (down)
            pressed_.insert(x11KeyCode);
        else
            pressed_.erase(x11KeyCode);
        XFlush(display);
        return true;
    }

    void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) override
    {
        Display* display = connection_->chordDisplay;
        // Handed over before the events leave: the time they take on the server, and a margin
        // for a server busy with other clients.
        const long totalMs = std::lround(spacing * 1000) * long(events.size() > 0 ? events.size() - 1 : 0);
        const bool held = totalMs == 0 || connection_->holder.hold(ConnectionNumber(display), int(totalMs) + holdMarginMs);
        // Without a holder, timed events could be cut off with keys down: the server gets them
        // all at once instead.
        const auto spacingMs = held ? static_cast<unsigned long>(std::lround(spacing * 1000)) : 0UL;
        unsigned long delayMs = 0; // since the last event sent
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (i > 0)
                delayMs += spacingMs;
            const unsigned int x11KeyCode = x11KeyCodeFor(events[i].keyCode);
            if (x11KeyCode == 0 || !connection_->send(display, x11KeyCode, events[i].down, delayMs))
                continue; // skipped; the next event keeps its moment
            delayMs = 0;
        }
        XFlush(display);
    }

private:
    unsigned int x11KeyCodeFor(quint16 keyCode) const { return connection_->x11KeyCodeFor(keyCode); }

    std::shared_ptr<XTestKeyboard::Connection> connection_;
    std::set<unsigned int> pressed_;
};

} // namespace

XTestKeyboard::XTestKeyboard(const QByteArray& displayName, SyntheticKeyEchoes* echoes, QString holderProgram)
{
    auto connection = std::make_shared<Connection>(std::move(holderProgram));
    connection->echoes = echoes;
    connection->display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!connection->display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display, &event, &error, &major, &minor))
        return;
    connection->chordDisplay = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!connection->chordDisplay)
        return;
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(connection->display, &xkbOpcode, &connection->xkbEventBase, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEvents(connection->display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    connection_ = std::move(connection);
    if (displayName.isEmpty())
        pasteboardRequests_ = std::make_unique<X11PasteboardRequests>();
}

XTestKeyboard::~XTestKeyboard()
{
    // Sources may outlive this object; the echo list they announce to may not.
    if (connection_)
        connection_->echoes = nullptr;
}

std::unique_ptr<SyntheticKeySource> XTestKeyboard::createEventSource()
{
    if (!connection_)
        return nullptr;
    connection_->takeInMapChanges();
    return std::make_unique<XTestKeySource>(connection_);
}

unsigned int XTestKeyboard::x11KeyCodeFor(quint16 keyCode)
{
    if (!connection_)
        return 0;
    connection_->takeInMapChanges();
    return connection_->x11KeyCodeFor(keyCode);
}

bool XTestKeyboard::hasFocusedWindow() const { return connection_ && windowManagerNamesActiveWindow(connection_->display); }

PasteChord XTestKeyboard::pasteChordForFocusedWindow()
{
    if (!connection_)
        return X11PasteChords::standard();
    const std::optional<ClassedWindow> window = focusedClassedWindow(connection_->display);
    if (!window)
        return X11PasteChords::standard();
    const WindowClass& names = window->windowClass;
    const PasteChord byName = X11PasteChords::forWindowClass(names.instanceName, names.className);
    if (byName != X11PasteChords::standard())
        return byName;
    // Only a window that would get Control+V is looked at further: a terminal must not.
    const long pid = windowProcessOnThisMachine(connection_->display, window->window);
    return X11PasteChords::forWindowClass(names.instanceName, names.className, holdsPseudoTerminalMaster(pid_t(pid)));
}

std::unique_ptr<PasteboardRequestWatch> XTestKeyboard::watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked)
{
    if (!connection_ || !pasteboardRequests_ || !pasteboardRequests_->isActive())
        return nullptr;
    const std::optional<ClassedWindow> window = focusedClassedWindow(connection_->display);
    if (!window)
        return nullptr;
    const QByteArray programName = window->windowClass.instanceName + '\n' + window->windowClass.className;
    return pasteboardRequests_->watchProgramOf(std::uint32_t(window->window), programName, std::move(asked));
}

quint64 XTestKeyboard::heldModifierFlags()
{
    if (!connection_)
        return 0;
    Display* display = connection_->display;
    char keys[32];
    XQueryKeymap(display, keys);
    quint64 flags = 0;
    for (int x11KeyCode = 8; x11KeyCode < 256; ++x11KeyCode) {
        if (keys[x11KeyCode / 8] & (1 << (x11KeyCode % 8))) {
            const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<::KeyCode>(x11KeyCode), 0, 0);
            flags |= modifierFlagForKeyCode(X11VirtualKeyMap::keyCodeForKeysym(keysym));
        }
    }
    return flags;
}

} // namespace platform
