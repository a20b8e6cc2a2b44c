/*
 * Answers with the compositor's active window id once three checks pass, all asked afresh on each
 * call and none of them cached here.
 */
#include "platform/linux/wayland/ForeignToplevelFocusedWindow.h"

#include "platform/linux/wayland/WaylandSession.h"

namespace platform {

ForeignToplevelFocusedWindow::ForeignToplevelFocusedWindow(WaylandSession& session, std::function<bool()> keysWatched)
    : session_(session), keysWatched_(std::move(keysWatched))
{
}

std::optional<quint64> ForeignToplevelFocusedWindow::focusedWindowId()
{
    if (!session_.isReady() || !session_.tellsActiveWindow())
        return std::nullopt;
    // An empty keysWatched_ counts as a yes, so the id is then told without this check.
    if (keysWatched_ && !keysWatched_())
        return std::nullopt;
    return session_.activeWindowId();
}

} // namespace platform
