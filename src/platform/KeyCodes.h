#pragma once

#include <QtGlobal>

namespace platform {

// Virtual key codes: the logic's own layout-independent numbering of key positions, which
// each key source maps the desktop's keys into, and the device-independent modifier-flag bits
// of key events. `option` is Alt (`rightOption` the right Alt or AltGr), `command` is Super,
// `function` is Fn.
namespace KeyCode {
inline constexpr quint16 a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9, b = 11, q = 12, w = 13,
                         e = 14, r = 15, y = 16, t = 17, o = 31, u = 32, i = 34, p = 35, l = 37, j = 38, k = 40, n = 45,
                         m = 46;
inline constexpr quint16 returnKey = 36, tab = 48, space = 49, deleteKey = 51, escape = 53;
// The editing keys above the arrows.
inline constexpr quint16 insert = 114, home = 115, end = 119;
inline constexpr quint16 rightCommand = 54, command = 55, shift = 56, capsLock = 57, option = 58, control = 59,
                         rightShift = 60, rightOption = 61, rightControl = 62, function = 63;
// A key without a place in this numbering.
inline constexpr quint16 unknown = 0xFFFF;
} // namespace KeyCode

namespace ModifierFlag {
inline constexpr quint64 capsLock = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 function = 0x800000;
// Shift, Control, Option, Command and Function together; Caps Lock is not one of them.
inline constexpr quint64 allModifierKeys = 0x9E0000;
} // namespace ModifierFlag

// The flag a modifier key sets while held; 0 for other keys (Caps Lock included: its flag
// follows the lock, not the key).
constexpr quint64 modifierFlagForKeyCode(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::shift:
    case KeyCode::rightShift:
        return ModifierFlag::shift;
    case KeyCode::control:
    case KeyCode::rightControl:
        return ModifierFlag::control;
    case KeyCode::option:
    case KeyCode::rightOption:
        return ModifierFlag::option;
    case KeyCode::command:
    case KeyCode::rightCommand:
        return ModifierFlag::command;
    case KeyCode::function:
        return ModifierFlag::function;
    default:
        return 0;
    }
}

} // namespace platform
