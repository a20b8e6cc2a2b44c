/*
 * Paints one translucent rectangle over a row, clipped to the section's rounded outline when the
 * row's direct parent is a SettingsSection.
 */
#include "ui/controls/RowHighlight.h"

#include "ui/MonoStyle.h"
#include "ui/controls/SettingsSection.h"

#include <QPainter>
#include <QWidget>

void paintRowHighlight(QPainter& painter, const QWidget& row, double opacity)
{
    if (opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A row nested deeper, or outside a section, is filled as a plain rectangle.
    if (auto* section = qobject_cast<const SettingsSection*>(row.parentWidget()))
        painter.setClipPath(section->shapeIn(&row));
    painter.fillRect(row.rect(), mono::primary(mono::isDark(&row), opacity));
    painter.restore();
}
