/*
 * Draws a small information symbol as a button and opens its text in a popup bubble. A click runs
 * showExplanation(), which creates the bubble on demand and passes it the button's rectangle in
 * screen coordinates. The bubble sizes itself once from its text, then showAbove() settles
 * position, arrow and mask before showing it. bubbleShape() supplies both the mask and the painted
 * outline, so the two agree.
 */
#include "ui/controls/InfoButton.h"

#include "platform/DesktopWindowSystem.h"
#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"
#include "ui/Symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

InfoButton::InfoButton(const QString& text, QWidget* parent) : HoverButton(parent), text_(text)
{
    setToolTip(text);
    setAccessibleName(QStringLiteral("info"));
    setAccessibleDescription(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &InfoButton::showExplanation);
}

QWidget* InfoButton::popover() const { return popover_; }

bool InfoButton::isPopoverVisible() const { return popover_ && popover_->isVisible(); }

void InfoButton::showExplanation()
{
    // The bubble deletes itself on closing, which resets this QPointer to null, so the next click
    // builds a new one with the appearance current at that time.
    if (!popover_) {
        popover_ = new ExplanationPopover(text_, mono::isDark(this), this);
        // The flag falls back to false when the bubble closes.
        connect(popover_, &QObject::destroyed, this, [this] { update(); });
    }
    popover_->showAbove(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void InfoButton::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    const QPointF center(width() / 2.0, height() / 2.0);
    if (isHovering())
        drawSymbol(painter, Symbol::infoCircleFill, center, symbolSize, mono::primary(dark));
    else
        drawSymbol(painter, Symbol::infoCircle, center, symbolSize, mono::secondary(dark));
    if (FocusRingVisibility::showsRing(this)) {
        QPainterPath ring;
        ring.addEllipse(center, symbolSize * 0.5, symbolSize * 0.5);
        mono::drawFocusRing(painter, ring, dark);
    }
}

namespace {
// The pixels the filled shape covers; with the outline's half pixel outside it included.
QRegion bubbleRegion(const QPainterPath& shape)
{
    QRegion region;
    for (const QPolygonF& part : shape.toFillPolygons())
        region += QRegion(part.toPolygon(), Qt::WindingFill);
    return region;
}
} // namespace

ExplanationPopover::ExplanationPopover(const QString& text, bool dark, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), text_(text), dark_(dark)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(mono::systemFont(mono::calloutSize));
    const QFontMetrics metrics(font());
    // The width is fixed and the height of 10000 only leaves room, so the wrapped text decides the
    // bubble's height.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text_);
    textRect_ = QRect(padding, padding, textWidth, bounds.height());
    setFixedSize(textWidth + 2 * padding, bounds.height() + 2 * padding + arrowHeight);
}

void ExplanationPopover::showAbove(const QRect& anchor)
{
    // The bubble is centred on the anchor with its arrow tip at the anchor's top. It is 284 wide
    // (260 + 2 * 12), so an anchor centred at x 509 puts its left edge at 367.
    QPoint topLeft(anchor.center().x() - width() / 2, anchor.top() - height());
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper limit from falling below the lower one on a screen
        // narrower than the bubble, which std::clamp does not allow.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        topLeft.setY(std::max(topLeft.y(), area.top()));
    }
    // The arrow keeps pointing at the button after the bubble was shifted: with the anchor centred
    // at 19 and the bubble moved to 0, it sits at 19 instead of 142. This must be set before
    // bubbleShape() is used for the mask.
    arrowX_ = std::clamp(anchor.center().x() - topLeft.x(), 14, width() - 14);
    move(topLeft);
    // Without a compositing manager a translucent popup cannot blend its corners and the sides
    // of its arrow with the desktop (they show black): the window is cut to the bubble instead.
    if (platform::desktopIsCompositing())
        clearMask();
    else
        setMask(bubbleRegion(bubbleShape()));
    show();
}

QPainterPath ExplanationPopover::bubbleShape() const
{
    // The half-pixel inset puts the one-pixel outline on whole pixels. At height 100 the body ends
    // at 91.5 and the arrow tip at 99.5, inside the window.
    const QRectF bubble(0.5, 0.5, width() - 1, height() - arrowHeight - 1);
    QPainterPath shape = mono::continuousRoundedRect(bubble, 10);
    QPainterPath arrow;
    // The arrow starts 1 above the body's bottom edge so that the two overlap and unite into one
    // outline without a seam.
    arrow.moveTo(arrowX_ - arrowHeight, bubble.bottom() - 1);
    arrow.lineTo(arrowX_, bubble.bottom() + arrowHeight);
    arrow.lineTo(arrowX_ + arrowHeight, bubble.bottom() - 1);
    arrow.closeSubpath();
    return shape.united(arrow);
}

void ExplanationPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = bubbleShape();
    painter.fillPath(shape, dark_ ? mono::grey(0.17) : mono::grey(0.98));
    painter.setPen(QPen(mono::primary(dark_, 0.12), 1));
    painter.drawPath(shape);
    painter.setFont(font());
    painter.setPen(mono::primary(dark_));
    painter.drawText(textRect_, Qt::TextWordWrap, text_);
}
