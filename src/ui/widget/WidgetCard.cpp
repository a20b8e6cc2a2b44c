#include "ui/widget/WidgetCard.h"

#include "platform/DesktopWindowSystem.h"
#include "platform/MainQueue.h"

#include <QPainter>

#include <algorithm>

WidgetCard::WidgetCard(Transition transition, QWidget* parent)
    : QWidget(parent), transition_(transition), frameTime_(platform::mainQueue().now())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Where the desktop does not composite, the window cannot show a half-transparent card: its
// pixels would be drawn darkened towards black. There cards come and go at once, and only
// their shapes move (the geometry hand-over).
void WidgetCard::appear()
{
    leaving_ = false;
    if (platform::desktopIsCompositing())
        presence_.animateTo(1, stateSpring());
    else
        presence_.set(1);
}

void WidgetCard::disappear()
{
    leaving_ = true;
    if (platform::desktopIsCompositing())
        presence_.animateTo(0, stateSpring());
    else
        presence_.set(0);
    // A card on its way out takes no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WidgetCard::frame()
{
    frameTime_ = platform::mainQueue().now();
    advanceFrame();
}

void WidgetCard::morphFrom(const QRectF& from)
{
    morphSource_ = from;
    morph_.set(0);
    morph_.animateTo(1, stateSpring());
}

QRect WidgetCard::repaintRect() const
{
    QRectF area = contentFrame();
    if (morphSource_)
        area |= *morphSource_;
    // Shadows reach 20 beyond a card (8 further down), a breathing disc's shadow 26 beyond
    // its circle area.
    return area.adjusted(-30, -30, 30, 38).toAlignedRect() & rect();
}

bool WidgetCard::isAnimating() const { return presence_.isAnimating() || morph_.isAnimating(); }

QRectF WidgetCard::morphedFrame(const QRectF& target) const
{
    if (!morphSource_ || !morph_.isAnimating())
        return target;
    const double t = morph_.value();
    const QRectF& s = *morphSource_;
    return QRectF(motion::lerp(s.left(), target.left(), t), motion::lerp(s.top(), target.top(), t),
                  std::max(0.0, motion::lerp(s.width(), target.width(), t)),
                  std::max(0.0, motion::lerp(s.height(), target.height(), t)));
}

QRectF WidgetCard::topCentred(QSizeF size)
{
    return QRectF((widgetWidth - size.width()) / 2, topPadding, size.width(), size.height());
}

void WidgetCard::paintEvent(QPaintEvent*)
{
    const motion::HeldTime atFrame(frameTime_);
    const double p = presence();
    const double opacity = std::clamp(p, 0.0, 1.0);
    if (opacity <= 0.001)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    double scale = 1;
    switch (transition_) {
    case Transition::fade:
        break;
    case Transition::scaleFromTop92:
        scale = motion::lerp(0.92, 1.0, p);
        break;
    case Transition::fadeInScaleOut96:
        if (leaving_)
            scale = motion::lerp(0.96, 1.0, p);
        break;
    }
    if (scale != 1) {
        const QRectF frame = contentFrame();
        const QPointF anchor(frame.center().x(), frame.top());
        painter.translate(anchor);
        painter.scale(scale, scale);
        painter.translate(-anchor);
    }
    paintCard(painter);
}
