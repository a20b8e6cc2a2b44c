#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class DictationSession;

// The floating window the widget is drawn in, as the panel presenter drives it: shown
// without activating the application, faded, placed, and switched between letting clicks
// through and taking them. Frames are in screen coordinates with y growing downwards.
class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;

    // On screen (ordered in), whatever its alpha.
    virtual bool isVisible() const = 0;
    virtual double alphaValue() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    // Fades the alpha to `alpha` over `duration` seconds; `completion` runs on the main thread
    // once the fade has ended (also when a later fade took over).
    virtual void animateAlpha(double alpha, double duration, std::function<void()> completion) = 0;
    // Shows the panel above other windows without activating the application or taking the
    // keyboard from the application in front.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    virtual QRect frame() const = 0;
    virtual void setFrameOrigin(QPoint origin) = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
};

// One screen as the panel's placement sees it.
struct PanelScreen {
    QRect frame;
    // The frame without the desktop's panels (the work area).
    QRect visibleFrame;
};

// What the presenter needs to host the panel: the panel itself (made on first show and when
// rebuilt, showing `session`), where the pointer is, the screens and the notice of screen
// changes.
struct OverlayPanelHost {
    std::function<std::unique_ptr<OverlayPanel>(DictationSession& session)> makePanel;
    std::function<QPoint()> mouseLocation;
    // In the system's order.
    std::function<QList<PanelScreen>()> screens;
    std::function<std::optional<PanelScreen>()> mainScreen;
    // Registers the action to run after screens were added, removed or changed.
    std::function<void(std::function<void()>)> observeScreenChanges;
};
