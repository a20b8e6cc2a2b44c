#pragma once

#include "platform/KeyboardSynthesizer.h"
#include "platform/linux/uinput/UinputDeviceControl.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class UinputDevice;

// A keyboard of our own in the kernel (uinput), for the paste where the compositor offers no
// virtual keyboard to clients (GNOME, KDE): the compositor reads it like any keyboard, so its
// keys reach the focused window, native or XWayland. Needs write access to /dev/uinput.
// A compositor finds a new input device only a moment after it appears, so the device is
// made once, at start(), on a thread of its own (the kernel's set-up is no business of the
// main thread), and kept until this object and the last event source are gone. It carries
// the name the evdev reader leaves out, so our paste is never taken for the user's keys.
class UinputKeyboard {
public:
    // Runs the callback once the clipboard writes under way have landed.
    using AfterClipboardWrites = std::function<void(std::function<void()>)>;

    static constexpr const char* defaultPath = "/dev/uinput";

    // path: the uinput node (a stand-in in tests); control: the kernel's set-up of the device.
    explicit UinputKeyboard(QString path = QString::fromLatin1(defaultPath),
                            std::unique_ptr<UinputDeviceControl> control = nullptr);
    ~UinputKeyboard();

    // Starts making the device when the node can be written; does nothing when it cannot.
    void start();
    // Whether the paste can go this way: the node is writable and the device was made or is
    // being made.
    bool isUsable() const;
    // Whether the device is there to take key events.
    bool isReady() const;

    // The kernel key code that types a virtual key code in the user's layout; -1 for none.
    using KeyPositions = std::function<int(quint16 keyCode)>;

    // A source writing to the device; none until it is ready. The compositor reads our keys
    // through the user's layout, so a key is sent at the place where that layout has it (the
    // standard US places when keyPositions is empty).
    std::unique_ptr<SyntheticKeySource> createEventSource(AfterClipboardWrites afterClipboardWrites = {},
                                                          KeyPositions keyPositions = {});

    // The kernel key codes the device declares: every key of a full keyboard, since a layout
    // may put V, Control or Insert on any of them.
    static std::vector<int> declaredKeyCodes();

private:
    enum class State { idle, unavailable, creating, ready, failed };

    QString path_;
    std::shared_ptr<UinputDeviceControl> control_;
    std::atomic<State> state_{State::idle};
    mutable std::mutex mutex_;
    std::shared_ptr<UinputDevice> device_;
    std::thread creator_;
};

} // namespace platform
