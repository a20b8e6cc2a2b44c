#pragma once

#include <functional>

// Types what the pasteboard holds into the focused application by synthesising that
// window's paste shortcut.
namespace PasteSimulator {

// Sends the paste chord of the focused window (modifiers down, key down, key up, modifiers
// up), 20 ms apart, handed to the desktop in one go, and returns at once. When the user still
// holds a modifier key, the chord waits (at most one second) for it to be released, since the
// extra modifier would turn the chord into another shortcut. A window that pastes the
// selection pasteboard gets the general pasteboard's content lent there for the paste; the
// selection's own content comes back 1.5 s after the chord unless it changed meanwhile.
// `sent` is called once: when the chord has been sent, or at once when no key events can be
// made (nothing is sent then).
void pasteFromClipboard(std::function<void()> sent = {});

// At quit: a selection still lent gets its own content back now.
void returnLentSelectionNow();

// Spacing of the chord's events, and the longest wait for held modifiers.
inline constexpr double eventSpacing = 0.020;
inline constexpr double heldModifierPollInterval = 0.020;
inline constexpr double heldModifierWaitLimit = 1.0;
// How long the general pasteboard's content stays lent to the selection after the chord.
inline constexpr double selectionLoanTime = 1.5;
// How long the selection's own content, to be given back, is waited for.
inline constexpr double selectionReadLimit = 1.0;

} // namespace PasteSimulator
