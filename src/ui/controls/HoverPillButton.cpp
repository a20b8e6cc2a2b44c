/*
 * Paints a text label on a capsule whose fill strength follows the pressed and hover states,
 * inside a margin kept free for the focus ring.
 */
#include "ui/controls/HoverPillButton.h"

#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"

#include <QPainter>

HoverPillButton::HoverPillButton(const QString& text, QWidget* parent) : HoverButton(parent)
{
    setText(text);
    setFont(mono::systemFont(mono::bodySize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HoverPillButton::setTextColor(const QColor& color)
{
    textColor_ = color;
    update();
}

double HoverPillButton::fillOpacity() const
{
    // Pressing switches the fill at once, while hover blends: halfway in, it is 0.11.
    if (isDown())
        return pressedFill;
    return motion::lerp(restFill, hoverFill, hoverProgress());
}

QSize HoverPillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label 40 wide gives 40 + 20 + 6 = 66.
    return QSize(metrics.horizontalAdvance(text()) + 20 + 2 * focusMargin, metrics.height() + 8 + 2 * focusMargin);
}

void HoverPillButton::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted after it, so fill and label fade together.
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    // The ring reaches 2.5 px beyond the capsule, which this margin of 3 has room for.
    const QRectF box = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    const QPainterPath shape = mono::capsule(box);
    painter.fillPath(shape, mono::primary(dark, fillOpacity()));
    painter.setFont(font());
    painter.setPen(textColor_.value_or(mono::primary(dark)));
    painter.drawText(box, Qt::AlignCenter, text());
    if (FocusRingVisibility::showsRing(this))
        mono::drawFocusRing(painter, shape, dark);
}
