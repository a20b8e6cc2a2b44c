#pragma once

#include "platform/ServiceSlot.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace platform {

// One synthesised key event: a virtual key code (KeyCodes.h), its direction, and the modifier
// flags the event is meant to carry.
struct SyntheticKeyEvent {
    quint16 keyCode;
    bool down;
    quint64 flags;
};

// The shortcut that pastes in a given window: modifier keys pressed in this order before the
// key and released in the reverse order after it.
struct PasteChord {
    QList<quint16> modifierKeys;
    quint16 key;
    // The window pastes the selection pasteboard rather than the general one.
    bool pastesSelection = false;
    friend bool operator==(const PasteChord&, const PasteChord&) = default;
};

// A source of synthesised key events, alive for one key sequence. Keys it pressed and did
// not release are released when it is destroyed, so no key stays stuck whatever happens to
// the sequence.
class SyntheticKeySource {
public:
    virtual ~SyntheticKeySource() = default;

    // Delivers one key event to the focused application as if typed. False when the event
    // could not be made (the key has no place on the current keyboard, say).
    virtual bool postKey(quint16 keyCode, bool down, quint64 flags) = 0;
    // Hands the whole sequence to the desktop at once, one event every `spacing` seconds,
    // timed by the desktop itself: the sequence runs to its end even if this process does not
    // live through it. An event that cannot be made is skipped; the others keep their moments.
    virtual void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) = 0;
};

// A watch on the program of the focused window asking this application, which owns the
// pasteboard, for what it offers. Nothing is reported once the watch is destroyed.
class PasteboardRequestWatch {
public:
    virtual ~PasteboardRequestWatch() = default;
};

class KeyboardSynthesizer {
public:
    virtual ~KeyboardSynthesizer() = default;

    // Calls `asked` once, on the main thread, when the program of the focused window asks for
    // the content of the general pasteboard or the selection that this application owns (its
    // types, say), or has just asked for it. Programs that follow the pasteboard's changes ask
    // for its types as soon as it changes hands and take a paste shortcut only once they have
    // the answer. None when this desktop cannot tell.
    virtual std::unique_ptr<PasteboardRequestWatch> watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked)
    {
        (void)asked;
        return nullptr;
    }

    // None when the desktop cannot synthesise key events.
    virtual std::unique_ptr<SyntheticKeySource> createEventSource() = 0;
    // The modifier flags of the modifier keys held down on the keyboard right now.
    virtual quint64 heldModifierFlags() = 0;
    // The paste shortcut of the window that synthesised keys go to now.
    virtual PasteChord pasteChordForFocusedWindow() = 0;
};

inline KeyboardSynthesizer& keyboardSynthesizer() { return ServiceSlot<KeyboardSynthesizer>::get(); }
inline void installKeyboardSynthesizer(KeyboardSynthesizer* synthesizer)
{
    ServiceSlot<KeyboardSynthesizer>::set(synthesizer);
}

} // namespace platform
