#pragma once

#include "platform/KeyEventSource.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace platform {

// Turns the kernel's key and button events of every keyboard and pointer into the key events
// the logic sees: modifiers as flags-changed events with the flags held across all devices,
// other keys as key-down events, buttons as pointer presses. Key repeats (value 2) are not
// new presses. A device that goes away lets go of what it held. Only examines events; keeps
// nothing but which modifier keys are down.
class EvdevKeyboardState {
public:
    struct Output {
        KeyEventKind kind;
        KeyEvent event;
        friend bool operator==(const Output&, const Output&) = default;
    };

    // One EV_KEY event of a device: `code` a KEY_* or BTN_* code, `value` 0 up, 1 down, 2 repeat.
    std::vector<Output> keyEvent(int device, int code, int value);
    // The device is gone (unplugged, or its reading failed): its held modifiers are released.
    std::vector<Output> deviceRemoved(int device);
    // After the kernel dropped events: the keys the device holds now, from its key state.
    std::vector<Output> resynchronise(int device, const std::set<int>& heldCodes);

    quint64 flags() const;

private:
    Output flagsChanged(quint16 keyCode) const { return {KeyEventKind::flagsChanged, {keyCode, flags()}}; }

    // Held modifier keys: (device, kernel code) → virtual key code.
    std::map<std::pair<int, int>, quint16> heldModifiers_;
    bool capsLocked_ = false;
};

} // namespace platform
