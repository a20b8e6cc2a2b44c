/*
 * Draws a round, fixed-size button whose fill and symbol colour both follow the base class's hover
 * progress, so the two fade together, and limits clicks to the same circle that it paints.
 */
#include "ui/log/IconButton.h"

#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"

#include <QPainter>
#include <QPainterPath>

IconButton::IconButton(Symbol symbol, const QString& help, QWidget* parent) : HoverButton(parent), symbol_(symbol)
{
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(side, side);
}

void IconButton::setSymbol(Symbol symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

bool IconButton::hitButton(const QPoint& pos) const
{
    // Compares squared distances from the centre, with a radius of 12. The point (12, 2) gives
    // 100, within 144, and counts; the corner (0, 0) gives 288 and does not.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= (side / 2.0) * (side / 2.0);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = mono::isDark(this);
    const double hover = hoverProgress();
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.fillPath(circle, mono::primary(dark, hoverFill * hover));
    // Secondary at rest, primary under the pointer, blended while it changes.
    const QColor rest = mono::secondary(dark);
    const QColor over = mono::primary(dark);
    QColor color = rest;
    // Only the opacity moves between the two colours; the hue stays that of the resting one.
    color.setAlphaF(rest.alphaF() + (over.alphaF() - rest.alphaF()) * hover);
    drawSymbol(painter, symbol_, QRectF(rect()).center(), symbolSize, color);
    if (FocusRingVisibility::showsRing(this))
        mono::drawFocusRing(painter, circle, dark);
}
