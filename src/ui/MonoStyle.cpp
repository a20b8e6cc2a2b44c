#include "ui/MonoStyle.h"

#include "ui/FocusRingVisibility.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace mono {

bool isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    return palette.color(QPalette::WindowText).lightnessF() > 0.5;
}

QColor primary(bool dark, double opacity)
{
    QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return color;
}

QColor secondary(bool dark) { return primary(dark, dark ? 0.55 : 0.5); }

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

QColor grey(double whiteLevel) { return QColor::fromRgbF(whiteLevel, whiteLevel, whiteLevel, 1.0); }

QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    font.setWeight(weight);
    return font;
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // The curve starts 1.28·r from the corner and reaches the corner's diagonal more gently
    // than a circular arc, which is what keeps the corner from looking pinched.
    const double e = std::min(r * 1.28, std::min(rect.width(), rect.height()) / 2);
    const double k = e * 0.64; // control handle length
    const double l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + e, t);
    path.lineTo(rr - e, t);
    path.cubicTo(rr - e + k, t, rr, t + e - k, rr, t + e);
    path.lineTo(rr, b - e);
    path.cubicTo(rr, b - e + k, rr - e + k, b, rr - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + e - k, b, l, b - e + k, l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + e - k, l + e - k, t, l + e, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void drawFocusRing(QPainter& painter, const QPainterPath& shape, bool dark)
{
    // Also for views that check only the focus themselves: no ring after a click.
    if (!FocusRingVisibility::ringsWanted())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(primary(dark, 0.55), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked 1.5 px outside the shape's edge so the ring never covers the control.
    QPainterPathStroker stroker;
    stroker.setWidth(3);
    const QPainterPath outline = shape.united(stroker.createStroke(shape));
    const QPaintDevice* device = painter.device();
    const QRectF drawable = device ? painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()))
                                   : outline.boundingRect();
    const QRectF needed = outline.boundingRect().adjusted(-1, -1, 1, 1);
    if (drawable.contains(needed)) {
        painter.drawPath(outline);
    } else {
        // A control that fills its widget (a small round icon button) would keep only the
        // ring's corners: the ring is drawn whole just inside the widget's edge instead.
        const QRectF box = shape.boundingRect();
        const QRectF room = drawable.adjusted(1, 1, -1, -1);
        const double scale =
            std::min({1.0, room.width() / std::max(1.0, box.width()), room.height() / std::max(1.0, box.height())});
        QTransform fit;
        fit.translate(box.center().x(), box.center().y());
        fit.scale(scale, scale);
        fit.translate(-box.center().x(), -box.center().y());
        painter.drawPath(fit.map(shape));
    }
    painter.restore();
}

} // namespace mono
