/*
 * Translates between kernel key codes and the virtual key codes of the logic, and tells button
 * codes from key codes. One switch is the only table: the reverse lookup searches it by calling
 * the forward one, so a key added there works in both directions.
 */
#include "platform/linux/evdev/EvdevKeyCodes.h"

#include "platform/KeyCodes.h"

#include <linux/input-event-codes.h>

namespace platform {

// Left and right modifiers keep separate codes, so a caller can tell which side was pressed. Keys
// without a case, the digits for example, give KeyCode::unknown.
quint16 virtualKeyCodeForEvdev(int code)
{
    switch (code) {
    case KEY_LEFTCTRL:
        return KeyCode::control;
    case KEY_RIGHTCTRL:
        return KeyCode::rightControl;
    case KEY_LEFTSHIFT:
        return KeyCode::shift;
    case KEY_RIGHTSHIFT:
        return KeyCode::rightShift;
    case KEY_LEFTALT:
        return KeyCode::option;
    // AltGr is the right Alt key here: the key that types third-level characters.
    case KEY_RIGHTALT:
        return KeyCode::rightOption;
    case KEY_LEFTMETA:
        return KeyCode::command;
    case KEY_RIGHTMETA:
        return KeyCode::rightCommand;
    // as on X11: the keys the paste chords use
    case KEY_INSERT:
        return KeyCode::insert;
    case KEY_HOME:
        return KeyCode::home;
    case KEY_END:
        return KeyCode::end;
    case KEY_CAPSLOCK:
        return KeyCode::capsLock;
    case KEY_FN:
        return KeyCode::function;
    case KEY_A:
        return KeyCode::a;
    case KEY_S:
        return KeyCode::s;
    case KEY_D:
        return KeyCode::d;
    case KEY_F:
        return KeyCode::f;
    case KEY_H:
        return KeyCode::h;
    case KEY_G:
        return KeyCode::g;
    case KEY_Z:
        return KeyCode::z;
    case KEY_X:
        return KeyCode::x;
    case KEY_C:
        return KeyCode::c;
    case KEY_V:
        return KeyCode::v;
    case KEY_B:
        return KeyCode::b;
    case KEY_Q:
        return KeyCode::q;
    case KEY_W:
        return KeyCode::w;
    case KEY_E:
        return KeyCode::e;
    case KEY_R:
        return KeyCode::r;
    case KEY_Y:
        return KeyCode::y;
    case KEY_T:
        return KeyCode::t;
    case KEY_O:
        return KeyCode::o;
    case KEY_U:
        return KeyCode::u;
    case KEY_I:
        return KeyCode::i;
    case KEY_P:
        return KeyCode::p;
    case KEY_L:
        return KeyCode::l;
    case KEY_J:
        return KeyCode::j;
    case KEY_K:
        return KeyCode::k;
    case KEY_N:
        return KeyCode::n;
    case KEY_M:
        return KeyCode::m;
    case KEY_ENTER:
        return KeyCode::returnKey;
    case KEY_TAB:
        return KeyCode::tab;
    case KEY_SPACE:
        return KeyCode::space;
    case KEY_BACKSPACE:
        return KeyCode::deleteKey;
    case KEY_ESC:
        return KeyCode::escape;
    default:
        return KeyCode::unknown;
    }
}

int evdevCodeForVirtualKeyCode(quint16 keyCode)
{
    // Without this test the search would stop at the first key missing from the table and return
    // 2, which is KEY_1.
    if (keyCode == KeyCode::unknown)
        return -1;
    // Code 0 is reserved by the kernel, so the search starts at 1 and the lowest match wins:
    // KeyCode::a is found at 30, KEY_A. A code without a match costs a pass over the whole range.
    for (int code = 1; code <= KEY_MAX; ++code) {
        if (virtualKeyCodeForEvdev(code) == keyCode)
            return code;
    }
    return -1;
}

// The range runs from 0x100 up to but not including 0x160, with BTN_LEFT at 0x110 inside. Key
// codes go on above it: without the upper bound KEY_FN, 0x1d0, would count as a button.
bool isPointerButton(int code) { return code >= BTN_MISC && code < KEY_OK; }

} // namespace platform
