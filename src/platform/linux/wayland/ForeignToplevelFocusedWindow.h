#pragma once

#include "platform/FocusedWindow.h"

#include <functional>

namespace platform {

class WaylandSession;

// The focused window of a Wayland session, as the compositor names its active window through
// the foreign-toplevel protocol (wlroots compositors; XWayland windows are listed there too).
// Told only while `keysWatched` says the user's typing into that window can be seen: a window
// that stays the same says nothing about the caret when keys typed into it go unnoticed. None
// where the compositor does not tell. Main thread.
class ForeignToplevelFocusedWindow : public FocusedWindow {
public:
    ForeignToplevelFocusedWindow(WaylandSession& session, std::function<bool()> keysWatched);

    std::optional<quint64> focusedWindowId() override;

private:
    WaylandSession& session_;
    std::function<bool()> keysWatched_;
};

} // namespace platform
