#pragma once

#include "platform/DesktopWindowSystem.h"

#include <QPointer>
#include <QWindow>

#include <memory>

namespace platform {

// The desktop window system on X11, through the display connection Qt opened: compositing is
// whether some client owns the _NET_WM_CM_S<screen> selection (checked at most once a
// second); overlays get the EWMH states above, sticky, skip-taskbar and skip-pager on every
// desktop with no input focus; input regions are X Shape input shapes. Does nothing (and
// answers no compositing) when the application does not run on X11.
class X11DesktopWindowSystem : public DesktopWindowSystem {
public:
    X11DesktopWindowSystem();
    ~X11DesktopWindowSystem() override;

    bool isCompositing() override;
    void makeFloatingOverlay(QWindow* window) override;
    void setInputRegion(QWindow* window, const QRegion& region) override;
    bool overlayBypassesWindowManager() const override { return bypassWindowManager_; }
    // Set in a Wayland session whose compositor floats and centres managed X windows.
    void setOverlayBypassesWindowManager(bool bypass) { bypassWindowManager_ = bypass; }

private:
    void requestOverlayStates(QWindow* window);
    void retryOverlayStates(QPointer<QWindow> window, int attemptsLeft);
    bool holdsOverlayStates(unsigned long window) const;
    struct Connection;
    std::unique_ptr<Connection> x_;
    bool compositing_ = false;
    bool bypassWindowManager_ = false;
    double checkedAt_ = -1e9;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform
