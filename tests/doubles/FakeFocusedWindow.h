#pragma once

#include "platform/FocusedWindow.h"

// The focused window the test names (none until it does). Installs itself while it lives.
class FakeFocusedWindow : public platform::FocusedWindow {
public:
    FakeFocusedWindow();
    ~FakeFocusedWindow() override;

    std::optional<quint64> focusedWindowId() override { return focused; }
    std::optional<quint64> focused;

private:
    platform::FocusedWindow* previous_;
};
