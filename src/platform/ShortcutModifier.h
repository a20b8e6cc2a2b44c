#pragma once

#include "platform/KeyCodes.h"

namespace platform {

// The modifier of the desktop's editing shortcuts (paste, copy): this desktop's applications
// answer to Control+key. The one place that says which key and flag a shortcut's modifier is.
struct ShortcutModifier {
    quint16 keyCode;
    quint64 flag;
};

inline constexpr ShortcutModifier desktopShortcutModifier{KeyCode::control, ModifierFlag::control};

} // namespace platform
