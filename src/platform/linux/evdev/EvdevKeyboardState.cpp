/*
 * Keeps which modifier keys are down, per device and key, and derives the flags of each event from
 * that. Normal events, a removed device and a resynchronisation all change the same map first and
 * then build the output, since flagsChanged() reads the map as it is at that moment.
 */
#include "platform/linux/evdev/EvdevKeyboardState.h"

#include "platform/KeyCodes.h"
#include "platform/linux/evdev/EvdevKeyCodes.h"

#include <linux/input-event-codes.h>

namespace platform {

// Computed from all held keys rather than toggled: with Shift down on two keyboards, releasing one
// leaves the flag set.
quint64 EvdevKeyboardState::flags() const
{
    quint64 flags = capsLocked_ ? ModifierFlag::capsLock : 0;
    for (const auto& held : heldModifiers_)
        flags |= modifierFlagForKeyCode(held.second);
    return flags;
}

std::vector<EvdevKeyboardState::Output> EvdevKeyboardState::keyEvent(int device, int code, int value)
{
    if (value == 2)
        return {}; // auto-repeat of a key already down
    const bool down = value != 0;
    // Buttons are sorted out first, because the key table has no entry for them and they would
    // pass as unknown keys.
    if (isPointerButton(code)) {
        if (!down)
            return {};
        return {{KeyEventKind::pointerButtonDown, {KeyCode::unknown, flags()}}};
    }
    const quint16 keyCode = virtualKeyCodeForEvdev(code);
    if (keyCode == KeyCode::capsLock) {
        if (!down)
            return {};
        // The lock flips on each press; its flag follows the lock, not the key.
        capsLocked_ = !capsLocked_;
        return {flagsChanged(keyCode)};
    }
    if (modifierFlagForKeyCode(keyCode) != 0) {
        const auto key = std::make_pair(device, code);
        const bool wasHeld = heldModifiers_.count(key) != 0;
        // A press of a key already held, or a release of one not held, changes nothing and gives
        // no event. This can follow a resynchronisation.
        if (down == wasHeld)
            return {};
        if (down)
            heldModifiers_[key] = keyCode;
        else
            heldModifiers_.erase(key);
        return {flagsChanged(keyCode)};
    }
    if (!down)
        return {};
    // A key outside the table still counts as a press, with KeyCode::unknown.
    return {{KeyEventKind::keyDown, {keyCode, flags()}}};
}

std::vector<EvdevKeyboardState::Output> EvdevKeyboardState::deviceRemoved(int device)
{
    std::vector<Output> out;
    for (auto it = heldModifiers_.begin(); it != heldModifiers_.end();) {
        if (it->first.first != device) {
            ++it;
            continue;
        }
        const quint16 keyCode = it->second;
        it = heldModifiers_.erase(it);
        // Each event carries the flags left after its own release: with Control and Shift held,
        // the first still shows the other one.
        out.push_back(flagsChanged(keyCode));
    }
    return out;
}

std::vector<EvdevKeyboardState::Output> EvdevKeyboardState::resynchronise(int device, const std::set<int>& heldCodes)
{
    std::vector<Output> out;
    // Releases first, then the presses the device holds now.
    for (auto it = heldModifiers_.begin(); it != heldModifiers_.end();) {
        // Keys held on other devices are left alone, as heldCodes speaks for this device only.
        if (it->first.first == device && !heldCodes.count(it->first.second)) {
            const quint16 keyCode = it->second;
            it = heldModifiers_.erase(it);
            out.push_back(flagsChanged(keyCode));
        } else {
            ++it;
        }
    }
    for (int code : heldCodes) {
        const quint16 keyCode = virtualKeyCodeForEvdev(code);
        // Only modifiers are caught up; other keys found down give no late key-down event.
        if (modifierFlagForKeyCode(keyCode) == 0 || heldModifiers_.count({device, code}))
            continue;
        heldModifiers_[{device, code}] = keyCode;
        out.push_back(flagsChanged(keyCode));
    }
    return out;
}

} // namespace platform
