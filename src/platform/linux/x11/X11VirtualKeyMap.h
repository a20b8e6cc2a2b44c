#pragma once

#include <QtGlobal>

#include <optional>

namespace platform {

// Translates between X keysyms and the virtual key codes of the logic (KeyCodes.h). Letters
// are matched by their unshifted keysym, modifiers by their left/right keysyms.
namespace X11VirtualKeyMap {

// KeyCode::unknown when the keysym has no virtual key code.
quint16 keyCodeForKeysym(unsigned long keysym);
// The keysym that stands for a virtual key code; none when there is none.
std::optional<unsigned long> keysymForKeyCode(quint16 keyCode);
// Whether the virtual key code is a modifier key (Caps Lock included).
bool isModifierKeyCode(quint16 keyCode);

} // namespace X11VirtualKeyMap
} // namespace platform
