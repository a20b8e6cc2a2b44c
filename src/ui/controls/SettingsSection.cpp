/*
 * Stacks rows in a column without gaps and paints the rounded background behind them. The rows are
 * children drawn on top of that background, so a row that fills itself has to clip to shapeIn to
 * keep the corners round.
 */
#include "ui/controls/SettingsSection.h"

#include "ui/MonoStyle.h"

#include <QPainter>
#include <QVBoxLayout>

SettingsSection::SettingsSection(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void SettingsSection::addRow(QWidget* row) { layout_->addWidget(row); }

void SettingsSection::addDivider() { layout_->addWidget(new RowDivider); }

QPainterPath SettingsSection::shapeIn(const QWidget* child) const
{
    // The section's origin as the child sees it: for a row placed at (0, 40) this is (0, -40),
    // which moves the outline up to match. The child has to lie inside this section.
    const QPoint offset = child->mapFrom(this, QPoint(0, 0));
    return mono::continuousRoundedRect(QRectF(rect()).translated(offset), cornerRadius);
}

void SettingsSection::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = mono::continuousRoundedRect(QRectF(rect()), cornerRadius);
    painter.fillPath(shape, mono::primary(dark, fill));
    // A 1 px pen is centred on its path, so half a pixel of inset keeps the whole line inside the
    // edge; the radius shrinks by the same amount to stay concentric.
    const QPainterPath inner =
        mono::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5);
    painter.setPen(QPen(mono::primary(dark, outline), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
}

RowDivider::RowDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(indent, 0, width() - indent, 1), mono::primary(mono::isDark(this), SettingsSection::outline));
}
