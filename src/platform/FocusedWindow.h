#pragma once

#include "platform/ServiceSlot.h"

#include <QtGlobal>

#include <optional>

namespace platform {

// Which window typed keys go to now, as a number that names that window while it lives: enough
// to tell whether two pastes went to the same window.
class FocusedWindow {
public:
    virtual ~FocusedWindow() = default;
    // None when the desktop does not say.
    virtual std::optional<quint64> focusedWindowId() = 0;
};

// Null where the desktop cannot tell (a Wayland session's native windows).
inline FocusedWindow* focusedWindow() { return ServiceSlot<FocusedWindow>::tryGet(); }
inline void installFocusedWindow(FocusedWindow* window) { ServiceSlot<FocusedWindow>::set(window); }

} // namespace platform
