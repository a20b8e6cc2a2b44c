#include "ui/widget/WidgetPanelWindow.h"

#include "app/OverlayPanelController.h"
#include "platform/DesktopWindowSystem.h"
#include "ui/widget/VoiceWidgetView.h"

#include <QWindow>

WidgetPanelWindow::WidgetPanelWindow(OverlayPanelController& controller)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint),
      view_(VoiceWidgetView::observing(controller, this)),
      fadeTicker_(60, [this] { return alpha_.isAnimating(); }, [this] { applyOpacity(); })
{
    setWindowTitle(windowName());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(view_->size());
    view_->move(0, 0);
    connect(view_, &VoiceWidgetView::regionsChanged, this, &WidgetPanelWindow::applyRegions);
}

WidgetPanelWindow::~WidgetPanelWindow() = default;

bool WidgetPanelWindow::isVisible() const { return QWidget::isVisible() && !isMinimized(); }

void WidgetPanelWindow::setAlphaValue(double alpha)
{
    alpha_.set(alpha);
    applyOpacity();
}

void WidgetPanelWindow::applyOpacity() { setWindowOpacity(std::clamp(alpha_.value(), 0.0, 1.0)); }

void WidgetPanelWindow::animateAlpha(double alpha, double duration, std::function<void()> completion)
{
    alpha_.animateTo(alpha, motion::Curve::easeInOut(duration));
    fadeTicker_.start();
    std::weak_ptr<bool> alive = alive_;
    platform::mainQueue().after(duration, [this, alive, completion = std::move(completion)] {
        if (!alive.lock())
            return;
        applyOpacity();
        if (completion)
            completion();
    });
}

void WidgetPanelWindow::orderFrontRegardless()
{
    if (isMinimized())
        showNormal();
    if (!QWidget::isVisible()) {
        // The native window exists from here on: hints first, so the window manager reads
        // them when it maps the window.
        winId();
        if (auto* system = platform::desktopWindowSystem())
            system->makeFloatingOverlay(windowHandle());
        inputApplied_ = false;
        applyRegions();
        show();
        if (auto* system = platform::desktopWindowSystem())
            system->makeFloatingOverlay(windowHandle());
        // The window manager frames the window a moment after it is mapped; the input region
        // goes to the frame as well once it is there.
        std::weak_ptr<bool> alive = alive_;
        for (double delay : {0.1, 0.4, 1.2})
            platform::mainQueue().after(delay, [this, alive] {
                if (!alive.lock())
                    return;
                inputApplied_ = false;
                applyRegions();
            });
    }
    raise();
    applyRegions();
}

void WidgetPanelWindow::orderOut() { hide(); }

void WidgetPanelWindow::setIgnoresMouseEvents(bool ignores)
{
    ignoresMouse_ = ignores;
    applyRegions();
}

void WidgetPanelWindow::applyRegions()
{
    if (!internalWinId())
        return;
    const bool compositing = platform::desktopIsCompositing();
    // Without compositing: only what the cards paint is part of the window.
    const QRegion mask = compositing ? QRegion() : view_->paintedRegion();
    if (mask != appliedMask_ || (compositing && !this->mask().isEmpty())) {
        appliedMask_ = mask;
        if (mask.isEmpty())
            clearMask();
        else
            setMask(mask);
    }
    // Clicks pass through everywhere unless the card takes them, and then only on the card.
    const QRegion input = ignoresMouse_ ? QRegion() : view_->interactiveRegion();
    if (!inputApplied_ || input != appliedInput_) {
        appliedInput_ = input;
        inputApplied_ = true;
        if (auto* system = platform::desktopWindowSystem())
            system->setInputRegion(windowHandle(), input);
    }
}
