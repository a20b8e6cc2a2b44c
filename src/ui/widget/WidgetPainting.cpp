/*
 * Draws the shadows, status tag and backdrop of the widget's cards with plain QPainter fills
 * instead of a real blur. card() combines the pieces from back to front: shadow, backdrop,
 * outline. The functions keep no state between calls, but most leave their pen, brush or font set
 * on the painter, so callers set their own before drawing on. Only shapeShadow() restores the
 * painter, because it also changes the clip.
 */
#include "ui/widget/WidgetPainting.h"

#include "platform/DesktopWindowSystem.h"
#include "settings/AppSettings.h"
#include "ui/MonoStyle.h"
#include "ui/widget/WidgetPalette.h"

#include <QPainter>
#include <QRadialGradient>

namespace WidgetPainting {

void circleShadow(QPainter& painter, QPointF center, double circleRadius, double opacity, double radius, double offsetY)
{
    if (opacity <= 0 || radius <= 0)
        return;
    const QPointF c = center + QPointF(0, offsetY);
    const double outer = circleRadius + radius;
    QRadialGradient gradient(c, outer);
    const double edge = circleRadius / outer;
    // A blur of the disc: darkest under it, about half strength at its edge, gone at the radius.
    gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, opacity));
    // With a circle of 60 and a radius of 20, outer is 80 and edge 0.75, so the stops fall at
    // 0.625, 0.75 and 0.8625. The clamp matters once the radius exceeds twice the circle's, where
    // this position would turn negative.
    gradient.setColorAt(std::max(0.0, edge - radius / outer * 0.5), QColor::fromRgbF(0, 0, 0, opacity * 0.9));
    gradient.setColorAt(edge, QColor::fromRgbF(0, 0, 0, opacity * 0.5));
    gradient.setColorAt(std::min(1.0, edge + (1 - edge) * 0.45), QColor::fromRgbF(0, 0, 0, opacity * 0.15));
    gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(c, outer, outer);
}

void shapeShadow(QPainter& painter, const QPainterPath& shape, const QRectF& rect, double cornerRadius, double opacity,
                 double radius, double offsetY)
{
    if (opacity <= 0 || radius <= 0)
        return;
    painter.save();
    QPainterPath outside;
    outside.addRect(rect.adjusted(-2 * radius, -2 * radius, 2 * radius, 2 * radius + offsetY));
    // Intersecting keeps a clip the caller has already set. The outer rectangle leaves room for
    // the widest layer, which reaches 0.65 × radius plus the offset.
    painter.setClipPath(outside.subtracted(shape), Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    const int layers = 8;
    const QRectF base = rect.translated(0, offsetY);
    // Each layer is a little wider and fainter; together they fall off like a blur.
    for (int i = layers; i >= 1; --i) {
        // For radius 20 and opacity 0.32, the widest layer (i = 8) spreads 13 px at 0.011 and the
        // narrowest (i = 1) shrinks by 4.5 px at 0.088. Negative spreads are why the corner radius
        // below is clamped at zero.
        const double spread = radius * (i / double(layers)) - radius * 0.35;
        const double weight = opacity * 2.2 / layers * (1.0 - (i - 1) / double(layers));
        painter.setBrush(QColor::fromRgbF(0, 0, 0, std::min(1.0, weight)));
        const QRectF r = base.adjusted(-spread, -spread, spread, spread);
        painter.drawPath(mono::continuousRoundedRect(r, std::max(0.0, cornerRadius + spread)));
    }
    painter.restore();
}

// Measures with the same font that statusTag() draws with; if the two differ, the text no longer
// fits its padding.
QSizeF statusTagSize(const QString& text)
{
    const QFontMetricsF metrics(mono::systemFont(14, QFont::Medium));
    return QSizeF(metrics.horizontalAdvance(text) + 24, metrics.height() + 12);
}

void statusTag(QPainter& painter, const QRectF& rect, const QString& text, const QColor& textColor)
{
    const QPainterPath shape = mono::capsule(rect);
    painter.fillPath(shape, WidgetPalette::widgetTimerTag());
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mono::capsule(rect.adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.setFont(mono::systemFont(14, QFont::Medium));
    painter.setPen(textColor);
    painter.drawText(rect, Qt::AlignCenter, text);
}

QColor glassMaterial(bool dark, bool blurredBehind)
{
    const double alpha = blurredBehind ? blurredMaterialOpacity : unblurredMaterialOpacity;
    return dark ? QColor::fromRgbF(0.22, 0.22, 0.23, alpha) : QColor::fromRgbF(0.94, 0.94, 0.95, alpha);
}

void cardBackground(QPainter& painter, const QPainterPath& shape, bool glass, bool dark)
{
    if (glass) {
        painter.fillPath(shape, glassMaterial(dark, platform::desktopBlursBehind()));
        // The layers add up: over a blur the card is 1 − 0.38 × 0.65, about 0.75 opaque, and
        // without one 1 − 0.14 × 0.65, about 0.91.
        painter.fillPath(shape,
                         dark ? QColor::fromRgbF(0, 0, 0, dimmingOpacity) : QColor::fromRgbF(1, 1, 1, dimmingOpacity));
    } else {
        painter.fillPath(shape, mono::grey(dark ? 0.14 : 0.97));
    }
}

void cardOutline(QPainter& painter, const QRectF& rect, bool dark)
{
    painter.setPen(QPen(mono::primary(dark, 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the whole 1 px line inside the card, and the corner radius shrinks
    // by the same amount to stay parallel to the edge.
    painter.drawPath(mono::continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cardCornerRadius - 0.5));
}

void card(QPainter& painter, const QRectF& frame)
{
    const bool glass = AppSettings::glassBackgroundEnabled() && platform::desktopIsCompositing();
    const QPainterPath shape = mono::continuousRoundedRect(frame, cardCornerRadius);
    shapeShadow(painter, shape, frame, cardCornerRadius, cardShadowOpacity, cardShadowRadius, cardShadowOffsetY);
    cardBackground(painter, shape, glass, true);
    cardOutline(painter, frame, true);
}

QRegion shapeRegion(const QPainterPath& shape)
{
    QRegion region;
    // toPolygon() rounds to whole pixels, and the parts are united, so overlapping parts stay
    // covered.
    for (const QPolygonF& part : shape.toSubpathPolygons())
        region += QRegion(part.toPolygon());
    return region;
}

} // namespace WidgetPainting
