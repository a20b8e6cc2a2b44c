#pragma once

#include "platform/FocusedWindow.h"

#include <QByteArray>

typedef struct _XDisplay Display;

namespace platform {

// The X server's focused window: the window manager's active window, else the input focus.
// Uses a connection of its own, opened at the first question. Main thread only.
class X11FocusedWindowId : public FocusedWindow {
public:
    explicit X11FocusedWindowId(QByteArray displayName = {});
    ~X11FocusedWindowId() override;
    X11FocusedWindowId(const X11FocusedWindowId&) = delete;
    X11FocusedWindowId& operator=(const X11FocusedWindowId&) = delete;

    std::optional<quint64> focusedWindowId() override;

private:
    QByteArray displayName_;
    Display* display_ = nullptr;
    bool opened_ = false;
};

} // namespace platform
