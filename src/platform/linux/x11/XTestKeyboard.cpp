#include "platform/linux/x11/XTestKeyboard.h"

#include "platform/KeyCodes.h"
#include "platform/linux/x11/SyntheticKeyEchoes.h"
#include "platform/linux/x11/X11FocusedWindow.h"
#include "platform/linux/x11/X11PasteChords.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <set>

namespace platform {

struct XTestKeyboard::Connection {
    Display* display = nullptr;
    SyntheticKeyEchoes* echoes = nullptr;

    // delayMs: how long the server waits, after the request before, before it applies this one.
    bool send(unsigned int x11KeyCode, bool down, unsigned long delayMs = 0)
    {
        if (!XTestFakeKeyEvent(display, x11KeyCode, down ? True : False, delayMs))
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
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

// The X server drops the requests still waiting out their delay the moment the client's
// socket closes, so a process killed in the middle of a timed sequence would leave its keys
// held. A short-lived process of ours keeps the socket open until the sequence has run: it
// holds nothing else, does nothing, and is no child of ours to be waited for.
void keepSocketOpenFor(int socket, long milliseconds)
{
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (fork() == 0) {
            if ((socket > 0 && close_range(0, unsigned(socket) - 1, 0) != 0) || close_range(unsigned(socket) + 1, ~0U, 0) != 0) {
                for (int fd = 0; fd < 4096; ++fd) {
                    if (fd != socket)
                        close(fd);
                }
            }
            timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
            while (nanosleep(&pause, &pause) != 0) {
            }
        }
        _exit(0);
    }
    // The intermediate process ends at once; its child belongs to init from then on.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class XTestKeySource : public SyntheticKeySource {
public:
    explicit XTestKeySource(std::shared_ptr<XTestKeyboard::Connection> connection) : connection_(std::move(connection)) {}

    ~XTestKeySource() override
    {
        // Never leave a key of ours pressed, whatever became of the sequence.
        for (unsigned int x11KeyCode : pressed_)
            connection_->send(x11KeyCode, false);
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
        if (!connection_->send(x11KeyCode, down))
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
        Display* display = connection_->display;
        const auto spacingMs = static_cast<unsigned long>(std::lround(spacing * 1000));
        unsigned long delayMs = 0; // since the last event sent
        unsigned long totalMs = 0;
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (i > 0)
                delayMs += spacingMs;
            const unsigned int x11KeyCode = x11KeyCodeFor(events[i].keyCode);
            if (x11KeyCode == 0 || !connection_->send(x11KeyCode, events[i].down, delayMs))
                continue; // skipped; the next event keeps its moment
            totalMs += delayMs;
            delayMs = 0;
        }
        XFlush(display);
        if (totalMs > 0)
            keepSocketOpenFor(ConnectionNumber(display), long(totalMs) + 500);
    }

private:
    unsigned int x11KeyCodeFor(quint16 keyCode) const { return connection_->x11KeyCodeFor(keyCode); }

    std::shared_ptr<XTestKeyboard::Connection> connection_;
    std::set<unsigned int> pressed_;
};

} // namespace

XTestKeyboard::XTestKeyboard(const QByteArray& displayName, SyntheticKeyEchoes* echoes)
{
    auto connection = std::make_shared<Connection>();
    connection->echoes = echoes;
    connection->display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!connection->display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display, &event, &error, &major, &minor))
        return;
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(connection->display, &xkbOpcode, &connection->xkbEventBase, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEvents(connection->display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    connection_ = std::move(connection);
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

bool XTestKeyboard::hasFocusedWindow() const
{
    return connection_ && windowManagerNamesActiveWindow(connection_->display);
}

PasteChord XTestKeyboard::pasteChordForFocusedWindow()
{
    if (!connection_)
        return X11PasteChords::standard();
    const std::optional<WindowClass> window = focusedWindowClass(connection_->display);
    if (!window)
        return X11PasteChords::standard();
    return X11PasteChords::forWindowClass(window->instanceName, window->className);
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
