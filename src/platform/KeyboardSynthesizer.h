#pragma once

#include "platform/ServiceSlot.h"

#include <QtGlobal>

#include <memory>

namespace platform {

// A source of synthesised key events, alive for one key sequence. Keys it pressed and did
// not release are released when it is destroyed, so no key stays stuck whatever happens to
// the sequence.
class SyntheticKeySource {
public:
    virtual ~SyntheticKeySource() = default;

    // Delivers one key event (virtual key code, KeyCodes.h) to the focused application as if
    // typed. `flags` are the modifier flags the event is meant to carry. False when the event
    // could not be made (the key has no place on the current keyboard, say).
    virtual bool postKey(quint16 keyCode, bool down, quint64 flags) = 0;
};

class KeyboardSynthesizer {
public:
    virtual ~KeyboardSynthesizer() = default;

    // None when the desktop cannot synthesise key events.
    virtual std::unique_ptr<SyntheticKeySource> createEventSource() = 0;
    // The modifier flags of the modifier keys held down on the keyboard right now.
    virtual quint64 heldModifierFlags() = 0;
};

inline KeyboardSynthesizer& keyboardSynthesizer() { return ServiceSlot<KeyboardSynthesizer>::get(); }
inline void installKeyboardSynthesizer(KeyboardSynthesizer* synthesizer) { ServiceSlot<KeyboardSynthesizer>::set(synthesizer); }

} // namespace platform
