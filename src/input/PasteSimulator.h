#pragma once

// Types what the pasteboard holds into the focused application by synthesising the
// desktop's paste shortcut.
namespace PasteSimulator {

// Posts the four key events of the paste chord (modifier down, V down, V up, modifier up),
// 20 ms apart on the main queue, and returns at once. When the user still holds a modifier
// key, the chord waits (at most one second) for it to be released, since the extra modifier
// would turn the chord into another shortcut. Does nothing when no key events can be made.
void pasteFromClipboard();

// Spacing of the chord's events, and the longest wait for held modifiers.
inline constexpr double eventSpacing = 0.020;
inline constexpr double heldModifierPollInterval = 0.020;
inline constexpr double heldModifierWaitLimit = 1.0;

} // namespace PasteSimulator
