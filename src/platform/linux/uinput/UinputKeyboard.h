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

    // A source writing to the device; none until it is ready.
    std::unique_ptr<SyntheticKeySource> createEventSource(AfterClipboardWrites afterClipboardWrites = {});

    // The kernel key codes the device declares: every key the logic has a name for.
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
