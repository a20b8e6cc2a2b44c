#pragma once

#include <QtGlobal>

namespace platform {

// The virtual key code of a kernel key code (linux/input-event-codes.h), as the logic numbers
// keys; KeyCode::unknown for keys without a place there.
quint16 virtualKeyCodeForEvdev(int code);
// The kernel key code of a virtual key code; -1 for none.
int evdevCodeForVirtualKeyCode(quint16 keyCode);
// Whether a kernel code is a button of a mouse, touchpad or pen rather than a key.
bool isPointerButton(int code);

} // namespace platform
