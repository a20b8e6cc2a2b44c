/*
 * A top-level window that wraps one content widget and can animate changes of its frame. An
 * animated setFrame records the start, the target and the start time, then a repeating timer
 * interpolates between them while a delayed work item guarantees the end. Both lead to
 * finishResize, and stopResize drops both together, so at most one resize is under way.
 */
#include "shell/TopAnchoredWindow.h"

#include <QKeyEvent>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

TopAnchoredWindow::TopAnchoredWindow(QWidget* content)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Closing only hides the window: it is created once and reused with its state.
    setAttribute(Qt::WA_DeleteOnClose, false);
    content_ = content ? content : new QWidget;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

// Only the top is replaced. With the window at top 100 and height 400, a request for top 50 and
// height 500 gives top 100 and height 500, so the bottom edge moves down by 100.
QRect TopAnchoredWindow::anchoredToTop(const QRect& frame) const
{
    const QRect current = geometry();
    if (!isVisible() || frame.height() == current.height())
        return frame;
    QRect adjusted = frame;
    adjusted.moveTop(current.top()); // screen y grows downwards here: the top stays put
    return adjusted;
}

void TopAnchoredWindow::setFrame(const QRect& frame, bool display, bool animate)
{
    const QRect target = anchoredToTop(frame);
    // A new frame replaces a running resize; the next one starts from the geometry reached so far,
    // so there is no jump.
    stopResize();
    if (!animate || !isVisible()) {
        setGeometry(target);
        if (display)
            repaint();
        return;
    }
    resizeFrom_ = geometry();
    resizeTo_ = target;
    resizeStart_ = platform::mainQueue().now();
    // The queued callbacks may run after the window is gone, so they hold a guarded pointer and
    // check it first.
    QPointer<TopAnchoredWindow> weak(this);
    resizeTimer_ = platform::mainQueue().every(animationStepInterval, [weak] {
        if (weak)
            weak->stepResize();
    });
    // The last frame lands exactly at the end, whatever the steps' timing.
    resizeEnd_ = platform::mainQueue().after(animationResizeTime, [weak] {
        if (weak)
            weak->finishResize();
    });
}

void TopAnchoredWindow::finishResize()
{
    // The timers are dropped before the geometry changes, so a resize handler already sees
    // isAnimatingResize() as false.
    const QRect target = resizeTo_;
    stopResize();
    setGeometry(target);
}

void TopAnchoredWindow::stepResize()
{
    const double t = std::clamp((platform::mainQueue().now() - resizeStart_) / animationResizeTime, 0.0, 1.0);
    if (t >= 1.0) {
        finishResize();
        return;
    }
    // Ease in and out, as the desktop's own window animations do.
    const double k = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
    // After 0.07 s, t is 0.25 and k is 0.125, so a height going from 400 to 600 is 425.
    auto mix = [k](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * k)); };
    setGeometry(QRect(mix(resizeFrom_.x(), resizeTo_.x()), mix(resizeFrom_.y(), resizeTo_.y()),
                      mix(resizeFrom_.width(), resizeTo_.width()), mix(resizeFrom_.height(), resizeTo_.height())));
}

void TopAnchoredWindow::stopResize()
{
    if (resizeTimer_)
        resizeTimer_->invalidate();
    resizeTimer_.reset();
    if (resizeEnd_)
        resizeEnd_->cancel();
    resizeEnd_.reset();
}

void TopAnchoredWindow::setContentSize(const QSize& size)
{
    const QMargins chrome = contentsMargins();
    resize(size.grownBy(chrome));
}

void TopAnchoredWindow::center()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the outer frame, decorations included, so centre that.
    QRect centred = frameGeometry();
    centred.moveCenter(screen->availableGeometry().center());
    move(centred.topLeft());
}

void TopAnchoredWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

void TopAnchoredWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
