/*
 * A top-level window around one content widget that keeps its top edge in place when its height
 * changes. Frame requests pass through the anchoring first, then apply at once or through an
 * animation that sets the geometry step by step. At most one resize runs at a time, since a new
 * request stops the previous one.
 */
#include "app/shell/TopAnchoredWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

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

// With the window's top at 100 and height 400, a request for top 50 and height 300 returns top 100
// and height 300; x and width stay as requested. An unchanged height counts as a plain move, and a
// hidden window has no visible top to hold, so both return the request untouched.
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
    // Otherwise the old animation would go on setting its own geometry against the new target.
    if (resizeAnimation_)
        resizeAnimation_->stop();
    if (!animate || !isVisible()) {
        setGeometry(target);
        if (display)
            repaint();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(animationResizeTimeMs);
    // Starting from the present geometry lets an interrupted resize continue from where it
    // stopped, without a jump.
    animation->setStartValue(geometry());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setGeometry(value.toRect()); });
    resizeAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool TopAnchoredWindow::isAnimatingResize() const
{
    return resizeAnimation_ && resizeAnimation_->state() == QAbstractAnimation::Running;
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
    // The frame's top left can lie beyond the available area when the window is larger than it.
    centred.moveCenter(screen->availableGeometry().center());
    move(centred.topLeft());
}

void TopAnchoredWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}
