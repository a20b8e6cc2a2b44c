#include "platform/linux/wayland/VirtualKeyboardKeySource.h"

#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"
#include "platform/linux/evdev/EvdevKeyCodes.h"
#include "platform/linux/wayland/WaylandSession.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QPointer>

#include <set>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// The keyboards of wl_keyboard: XKB_KEYMAP_FORMAT_TEXT_V1, and a key's two states.
constexpr uint32_t keymapFormatXkbV1 = 1;
constexpr uint32_t released = 0, pressed = 1;

// The real modifiers of the core protocol, as xkb numbers them in every keymap.
constexpr uint32_t shiftMask = 1u << 0, controlMask = 1u << 2, mod1Mask = 1u << 3, mod4Mask = 1u << 6;

uint32_t maskOf(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::shift:
    case KeyCode::rightShift:
        return shiftMask;
    case KeyCode::control:
    case KeyCode::rightControl:
        return controlMask;
    case KeyCode::option:
    case KeyCode::rightOption:
        return mod1Mask;
    case KeyCode::command:
    case KeyCode::rightCommand:
        return mod4Mask;
    default:
        return 0;
    }
}

// A sealed-size memory file with the keymap, for the compositor to map.
int keymapFile(const QByteArray& keymap)
{
    const int fd = memfd_create("vantu-dictate-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < keymap.size() + 1) {
        const ssize_t n = write(fd, keymap.constData() + written, size_t(keymap.size() + 1 - written));
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += n;
    }
    return fd;
}

} // namespace

struct VirtualKeyboardKeySource::Device {
    QPointer<WaylandSession> session;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::set<int> held;
    uint32_t modifiers = 0;
    QElapsedTimer clock;

    ~Device()
    {
        // A connection that is gone took its keyboard with it.
        if (!session || !session->isConnected() || !keyboard)
            return;
        for (int code : held)
            zwp_virtual_keyboard_v1_key(keyboard, uint32_t(clock.elapsed()), uint32_t(code), released);
        if (modifiers)
            zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        zwp_virtual_keyboard_v1_destroy(keyboard);
        session->flush();
    }

    bool send(quint16 keyCode, bool down)
    {
        const int code = evdevCodeForKeyCode(keyCode);
        if (code < 0 || !session || !session->isConnected())
            return false;
        zwp_virtual_keyboard_v1_key(keyboard, uint32_t(clock.elapsed()), uint32_t(code), down ? pressed : released);
        if (down)
            held.insert(code);
        else
            held.erase(code);
        // The compositor takes the modifier state from the client, as a keyboard's driver gives it.
        if (const uint32_t mask = maskOf(keyCode)) {
            modifiers = down ? (modifiers | mask) : (modifiers & ~mask);
            zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
        }
        session->flush();
        return true;
    }
};

std::unique_ptr<VirtualKeyboardKeySource> VirtualKeyboardKeySource::create(WaylandSession& session,
                                                                           AfterClipboardWrites afterClipboardWrites)
{
    // One keyboard for the session's lifetime: a seat whose keyboards come and go makes
    // XWayland drop and remake its own, and its clients lose track of held keys.
    static QPointer<WaylandSession> keyboardSession;
    static std::shared_ptr<Device> kept;
    if (kept && keyboardSession == &session && session.isConnected())
        return std::unique_ptr<VirtualKeyboardKeySource>(
            new VirtualKeyboardKeySource(kept, std::move(afterClipboardWrites)));
    zwp_virtual_keyboard_v1* keyboard = session.createVirtualKeyboard();
    if (!keyboard)
        return nullptr;
    const QByteArray map = keymap();
    const int fd = keymapFile(map);
    if (fd < 0) {
        zwp_virtual_keyboard_v1_destroy(keyboard);
        return nullptr;
    }
    zwp_virtual_keyboard_v1_keymap(keyboard, keymapFormatXkbV1, fd, uint32_t(map.size() + 1));
    close(fd);
    session.flush();
    auto device = std::make_shared<Device>();
    device->session = &session;
    device->keyboard = keyboard;
    device->clock.start();
    keyboardSession = &session;
    kept = device;
    QObject::connect(&session, &QObject::destroyed, [] { kept.reset(); });
    return std::unique_ptr<VirtualKeyboardKeySource>(
        new VirtualKeyboardKeySource(std::move(device), std::move(afterClipboardWrites)));
}

VirtualKeyboardKeySource::VirtualKeyboardKeySource(std::shared_ptr<Device> device,
                                                   AfterClipboardWrites afterClipboardWrites)
    : device_(std::move(device)), afterClipboardWrites_(std::move(afterClipboardWrites))
{
}

VirtualKeyboardKeySource::~VirtualKeyboardKeySource()
{
    // What postKey pressed and left down; a postKeys sequence releases its keys itself.
    for (quint16 keyCode : pressed_)
        device_->send(keyCode, false);
}

bool VirtualKeyboardKeySource::postKey(quint16 keyCode, bool down, quint64)
{
    if (!device_->send(keyCode, down))
        return false;
    if (down)
        pressed_.insert(keyCode);
    else
        pressed_.erase(keyCode);
    return true;
}

void VirtualKeyboardKeySource::postKeys(const QList<SyntheticKeyEvent>& events, double spacing)
{
    // The scheduled events hold the device: it lives until the last has been sent.
    auto run = [device = device_, events, spacing] {
        for (qsizetype i = 0; i < events.size(); ++i) {
            const SyntheticKeyEvent event = events[i];
            if (i == 0)
                device->send(event.keyCode, event.down);
            else
                mainQueue().after(spacing * double(i), [device, event] { device->send(event.keyCode, event.down); });
        }
    };
    if (afterClipboardWrites_)
        afterClipboardWrites_(std::move(run));
    else
        run();
}

int VirtualKeyboardKeySource::evdevCodeForKeyCode(quint16 keyCode) { return evdevCodeForVirtualKeyCode(keyCode); }

QByteArray VirtualKeyboardKeySource::keymap()
{
    // Resolved by the compositor against its XKB data, as a real keyboard's "us" layout is.
    return QByteArrayLiteral("xkb_keymap {\n"
                             "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                             "  xkb_types { include \"complete\" };\n"
                             "  xkb_compat { include \"complete\" };\n"
                             "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
                             "};\n");
}

} // namespace platform
