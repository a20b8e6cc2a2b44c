#pragma once

#include "platform/DesktopWindowSystem.h"
#include "platform/WeakSelf.h"

#include <QPointer>
#include <QWindow>

#include <memory>
#include <vector>

namespace platform {

// The desktop window system on X11, through the display connection Qt opened: compositing is
// whether some client owns the _NET_WM_CM_S<screen> selection (followed as it changes, or
// checked at most once a second where XFixes is missing); overlays get the EWMH states above,
// sticky, skip-taskbar and skip-pager on every desktop with no input focus, written as
// properties before each mapping and asked of the window manager once per mapping (only those
// it supports and has not applied); input regions are X Shape input shapes. Does nothing (and
// answers no compositing) when the application does not run on X11.
class X11DesktopWindowSystem : public DesktopWindowSystem {
public:
    X11DesktopWindowSystem();
    ~X11DesktopWindowSystem() override;

    bool isCompositing() override;
    void makeFloatingOverlay(QWindow* window) override;
    void setInputRegion(QWindow* window, const QRegion& region) override;
    // KWin's blur effect announces itself with _KDE_NET_WM_BLUR_BEHIND_REGION on the root
    // window and blurs behind the rectangles a window lists in that property.
    bool blursBehind() override;
    void setBlurRegion(QWindow* window, const QRegion& region) override;
    void observeCompositing(QObject* context, std::function<void()> changed) override;

    // How often, and how long, a freshly mapped overlay is looked at until the window manager
    // manages it.
    static constexpr double managementCheckInterval = 0.05;
    static constexpr int managementChecks = 60;
    // Client messages sent to the window manager so far.
    int messagesSent() const { return messagesSent_; }

    bool overlayBypassesWindowManager() const override { return bypassWindowManager_; }
    // Set in a Wayland session whose compositor floats and centres managed X windows.
    void setOverlayBypassesWindowManager(bool bypass) { bypassWindowManager_ = bypass; }

private:
    std::vector<unsigned long> overlayStates() const;
    void writeOverlayHints(QWindow* window);
    void requestMissingStates(QWindow* window);
    void requestStatesOnceManaged(QPointer<QWindow> window, unsigned long w, int checksLeft);
    bool isManaged(unsigned long window) const;
    bool hasWindowManager() const;
    struct Connection;
    std::unique_ptr<Connection> x_;
    std::unique_ptr<class X11CompositorWatch> watch_;
    bool compositing_ = false;
    bool bypassWindowManager_ = false;
    double checkedAt_ = -1e9;
    bool blurs_ = false;
    double blurCheckedAt_ = -1e9;
    WeakSelf<X11DesktopWindowSystem> self_{this};
    std::vector<unsigned long> awaitingManagement_;
    int messagesSent_ = 0;
};

} // namespace platform
