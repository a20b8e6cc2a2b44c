#pragma once

#include "app/OverlayPanel.h"
#include "ui/Motion.h"

#include <QWidget>

#include <memory>

class DictationSession;
class VoiceWidgetView;

// The floating widget's window: frameless, translucent, above normal and floating windows on
// every virtual desktop, out of the taskbar and pager, and never given the keyboard, holding
// the VoiceWidgetView. Clicks pass through it unless it takes the mouse, and then only its
// card takes them. On a desktop without compositing the window is shaped to what its cards
// paint, since there a translucent window would show black around them.
class WidgetPanelWindow : public QWidget, public OverlayPanel {
    Q_OBJECT
public:
    explicit WidgetPanelWindow(DictationSession& session);
    ~WidgetPanelWindow() override;

    bool isVisible() const override;
    double alphaValue() const override { return alpha_.value(); }
    void setAlphaValue(double alpha) override;
    void animateAlpha(double alpha, double duration, std::function<void()> completion) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    QRect frame() const override { return geometry(); }
    void setFrameOrigin(QPoint origin) override { move(origin); }
    void setIgnoresMouseEvents(bool ignores) override;

    VoiceWidgetView* view() const { return view_; }
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    // The title the window carries for the desktop's tools (never shown).
    static QString windowName() { return QStringLiteral("vantu dictate widget"); }

private:
    void applyRegions();
    // The window's shape follows the view's frames; the input region is applied again once
    // the window manager has framed the window.
    void applyShape();
    void applyInputRegion();
    void applyOpacity();
    void applyBlur();
    void followCompositor();

    VoiceWidgetView* view_;
    bool ignoresMouse_ = true;
    motion::AnimatedValue alpha_{1};
    motion::FrameTicker fadeTicker_;
    QRegion appliedInput_;
    QRegion appliedMask_;
    bool inputApplied_ = false;
    QRegion appliedBlur_;
    bool blurApplied_ = false;
};
