#pragma once

#include <QtGlobal>

#include <vector>

namespace platform {

// Translates between X keysyms and the virtual key codes of the logic (KeyCodes.h). Letters
// are matched by their unshifted keysym, modifiers by their left/right keysyms.
namespace X11VirtualKeyMap {

// KeyCode::unknown when the keysym has no virtual key code.
quint16 keyCodeForKeysym(unsigned long keysym);
// The keysyms that stand for a virtual key code, the one to synthesise it by first.
std::vector<unsigned long> keysymsForKeyCode(quint16 keyCode);
// Whether the virtual key code is a modifier key (Caps Lock included).
bool isModifierKeyCode(quint16 keyCode);

} // namespace X11VirtualKeyMap
} // namespace platform
