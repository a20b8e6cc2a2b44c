#pragma once

#include <functional>

// Types what the pasteboard holds into the focused application by synthesising that
// window's paste shortcut.
namespace PasteSimulator {

// How a paste ended.
enum class PasteResult {
    // The chord went to the focused window.
    chordSent,
    // No key events can be made on this desktop; nothing was sent.
    noKeyEvents,
    // The user held a modifier key the chord does not use for the whole wait: sent, the chord
    // would have been another shortcut (Control+Shift+V for Control+V), so nothing was sent and
    // the pasteboard's content did not reach the window.
    modifiersStillHeld,
};

// Sends the paste chord of the focused window (modifiers down, key down, key up, modifiers
// up), 20 ms apart, handed to the desktop in one go, and returns at once.
//
// The chord waits, on the main queue, for two things. Programs that follow the pasteboard ask
// for its types as soon as it changes hands and paste only once they have the answer (GNOME
// Terminal takes a paste shortcut that comes before it for nothing): the chord goes once the
// focused window's program has asked, or after pasteboardRequestWaitLimit when it does not ask
// (most programs ask only when they paste). And a modifier key the user still holds would turn
// the chord into another shortcut: the chord waits for it to be released, at most
// heldModifierWaitLimit, and is not sent if it never is.
//
// A window that pastes the selection pasteboard gets the general pasteboard's content lent
// there for the paste; the selection's own content comes back 1.5 s after the chord unless it
// changed meanwhile. `done` is called once, when the chord has been sent or the paste given up.
void pasteFromClipboard(std::function<void(PasteResult)> done);
// The same, for a caller that only needs to know when.
void pasteFromClipboard(std::function<void()> sent = {});

// At quit: a selection still lent gets its own content back now.
void returnLentSelectionNow();

// Spacing of the chord's events, and the longest wait for held modifiers.
inline constexpr double eventSpacing = 0.020;
inline constexpr double heldModifierPollInterval = 0.020;
inline constexpr double heldModifierWaitLimit = 1.0;
// The longest wait for the focused window's program to ask for the pasteboard's types.
inline constexpr double pasteboardRequestWaitLimit = 0.050;
// How long the general pasteboard's content stays lent to the selection after the chord.
inline constexpr double selectionLoanTime = 1.5;
// How long the selection's own content, to be given back, is waited for.
inline constexpr double selectionReadLimit = 1.0;

} // namespace PasteSimulator
