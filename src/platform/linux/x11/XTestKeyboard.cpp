#include "platform/linux/x11/XTestKeyboard.h"

#include "platform/KeyCodes.h"
#include "platform/linux/x11/SyntheticKeyEchoes.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <set>

namespace platform {

struct XTestKeyboard::Connection {
    Display* display = nullptr;
    SyntheticKeyEchoes* echoes = nullptr;

    bool send(unsigned int x11KeyCode, bool down)
    {
        if (!XTestFakeKeyEvent(display, x11KeyCode, down ? True : False, CurrentTime))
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

    int xkbEventBase = -1;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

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
        const std::optional<unsigned long> keysym = X11VirtualKeyMap::keysymForKeyCode(keyCode);
        if (!keysym)
            return false;
        Display* display = connection_->display;
        // Looked up for every event: the layout may change between two pastes.
        const unsigned int x11KeyCode = XKeysymToKeycode(display, *keysym);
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

private:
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
