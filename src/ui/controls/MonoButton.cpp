#include "ui/controls/MonoButton.h"

#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"

#include <QPainter>

MonoButton::MonoButton(const QString& text, QWidget* parent) : HoverButton(parent)
{
    setText(text);
    setFont(mono::systemFont(mono::bodySize, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MonoButton::setLargeControlSize(bool large)
{
    large_ = large;
    updateGeometry();
    update();
}

double MonoButton::fillOpacity() const
{
    if (!isEnabled())
        return disabledOpacity;
    if (isDown())
        return pressedOpacity;
    return motion::lerp(1.0, hoverOpacity, hoverProgress());
}

QSize MonoButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 32 + 2 * focusMargin, metrics.height() + 2 * verticalPadding() + 2 * focusMargin);
}

void MonoButton::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    const QPainterPath shape = mono::continuousRoundedRect(box, cornerRadius);
    painter.fillPath(shape, mono::withOpacity(dark ? Qt::white : Qt::black, fillOpacity()));
    painter.setFont(font());
    painter.setPen(dark ? Qt::black : Qt::white);
    painter.drawText(box, Qt::AlignCenter, text());
    if (FocusRingVisibility::showsRing(this))
        mono::drawFocusRing(painter, shape, dark);
}
