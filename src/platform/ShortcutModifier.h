#pragma once

#include "platform/KeyCodes.h"

namespace platform {

// The modifier of the desktop's editing shortcuts (paste, copy). The logic writes those
// shortcuts as Command+key; this desktop's applications answer to Control+key, so this is
// the one place that says which key and flag stand for "Command" in a shortcut.
struct ShortcutModifier {
    quint16 keyCode;
    quint64 flag;
};

inline constexpr ShortcutModifier desktopShortcutModifier{KeyCode::control, ModifierFlag::control};

} // namespace platform
