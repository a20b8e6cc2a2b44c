#include "ui/widget/WidgetPanelWindow.h"

#include "app/DictationSession.h"
#include "platform/DesktopWindowSystem.h"
#include "settings/AppSettings.h"
#include "ui/widget/VoiceWidgetView.h"

#include <QPointer>
#include <QWindow>

namespace {

// A tool window the window manager keeps above the others; where it would not stay where it is
// put, an unmanaged tooltip-type window, which the compositor places as asked and never focuses.
Qt::WindowFlags panelWindowFlags()
{
    const platform::DesktopWindowSystem* system = platform::desktopWindowSystem();
    const Qt::WindowFlags type =
        system && system->overlayBypassesWindowManager() ? Qt::WindowFlags(Qt::ToolTip) : Qt::WindowFlags(Qt::Tool);
    return type | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
           | Qt::NoDropShadowWindowHint;
}

} // namespace

WidgetPanelWindow::WidgetPanelWindow(DictationSession& session)
    : QWidget(nullptr, panelWindowFlags()), view_(VoiceWidgetView::observing(session, this)),
      fadeTicker_(
          60, [this] { return alpha_.isAnimating(); }, [this] { applyOpacity(); })
{
    setWindowTitle(windowName());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // The window never becomes active, and Qt shows tooltips only in active windows unless
    // told otherwise: the Close and Copy hints would never be seen.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(view_->size());
    view_->move(0, 0);
    connect(view_, &VoiceWidgetView::regionsChanged, this, &WidgetPanelWindow::applyRegions);
    // A compositing manager that starts or stops while the widget is up: the shape, the blur,
    // the opacity and the cards' backdrops change with it at once.
    if (auto* system = platform::desktopWindowSystem())
        system->observeCompositing(this, [this] { followCompositor(); });
}

void WidgetPanelWindow::followCompositor()
{
    applyRegions();
    applyOpacity();
    view_->update();
    for (QWidget* child : view_->findChildren<QWidget*>())
        child->update();
}

WidgetPanelWindow::~WidgetPanelWindow() = default;

bool WidgetPanelWindow::isVisible() const { return QWidget::isVisible() && !isMinimized(); }

void WidgetPanelWindow::setAlphaValue(double alpha)
{
    alpha_.set(alpha);
    applyOpacity();
}

void WidgetPanelWindow::applyOpacity()
{
    // The window's opacity is drawn by a compositing manager only; without one the fades keep
    // their timing but the window stays whole (what it shows then comes and goes with its cards).
    const double opacity = platform::desktopIsCompositing() ? std::clamp(alpha_.value(), 0.0, 1.0) : 1.0;
    if (opacity != windowOpacity())
        setWindowOpacity(opacity);
}

void WidgetPanelWindow::animateAlpha(double alpha, double duration, std::function<void()> completion)
{
    alpha_.animateTo(alpha, motion::Curve::easeInOut(duration));
    fadeTicker_.start();
    const QPointer<WidgetPanelWindow> alive(this);
    platform::mainQueue().after(duration, [this, alive, completion = std::move(completion)] {
        if (!alive)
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
        const QPointer<WidgetPanelWindow> alive(this);
        for (double delay : {0.1, 0.4, 1.2})
            platform::mainQueue().after(delay, [this, alive] {
                if (!alive)
                    return;
                inputApplied_ = false;
                applyInputRegion();
            });
    }
    raise();
    applyRegions();
}

void WidgetPanelWindow::orderOut() { hide(); }

void WidgetPanelWindow::setIgnoresMouseEvents(bool ignores)
{
    ignoresMouse_ = ignores;
    applyInputRegion();
}

void WidgetPanelWindow::applyRegions()
{
    applyShape();
    applyInputRegion();
    applyBlur();
}

void WidgetPanelWindow::applyBlur()
{
    platform::DesktopWindowSystem* system = platform::desktopWindowSystem();
    if (!internalWinId() || !system)
        return;
    // Behind the cards' glass only, where the compositor offers a blur.
    const QRegion blur =
        platform::desktopBlursBehind() && AppSettings::glassBackgroundEnabled() ? view_->paintedRegion() : QRegion();
    if (blurApplied_ && blur == appliedBlur_)
        return;
    blurApplied_ = true;
    appliedBlur_ = blur;
    system->setBlurRegion(windowHandle(), blur);
}

void WidgetPanelWindow::applyShape()
{
    if (!internalWinId())
        return;
    const bool compositing = platform::desktopIsCompositing();
    // Without compositing: only what the cards paint is part of the window. Qt takes an empty
    // mask for no mask at all, which would uncover the whole window in black; with nothing
    // painted the mask is a single pixel outside the window.
    QRegion mask;
    if (!compositing) {
        mask = view_->paintedRegion();
        if (mask.isEmpty())
            mask = QRegion(-1, -1, 1, 1);
    }
    if (mask != appliedMask_ || (compositing && !this->mask().isEmpty())) {
        appliedMask_ = mask;
        if (mask.isEmpty())
            clearMask();
        else
            setMask(mask);
    }
}

void WidgetPanelWindow::applyInputRegion()
{
    if (!internalWinId())
        return;
    // Clicks pass through everywhere unless the card takes them, and then only on the card.
    const QRegion input = ignoresMouse_ ? QRegion() : view_->interactiveRegion();
    if (!inputApplied_ || input != appliedInput_) {
        appliedInput_ = input;
        inputApplied_ = true;
        if (auto* system = platform::desktopWindowSystem())
            system->setInputRegion(windowHandle(), input);
    }
}
