#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QRegion>

class QPainter;

// Drawing pieces the widget's cards share: soft shadows, the status tag capsule and the card
// backdrop.
namespace WidgetPainting {

// A soft shadow around a circle: `color` at `opacity` at the circle's edge fading out over
// `radius` beyond it, moved down by `offsetY`.
void circleShadow(QPainter& painter, QPointF center, double circleRadius, double opacity, double radius,
                  double offsetY = 0);
// A soft shadow of a rounded shape: layers that widen and fade over `radius`, drawn only
// outside `shape` itself so a translucent card is not darkened by its own shadow.
void shapeShadow(QPainter& painter, const QPainterPath& shape, const QRectF& rect, double cornerRadius, double opacity,
                 double radius, double offsetY);

// The status tag: the text (14 px medium) with 12 / 6 padding on a capsule of widgetTimerTag,
// outlined in white 0.3 inside its edge.
QSizeF statusTagSize(const QString& text);
void statusTag(QPainter& painter, const QRectF& rect, const QString& text, const QColor& textColor);

// The card backdrop: a rounded rectangle of radius 20 — translucent glass (a thin material
// under black 0.35, or white 0.35 in light) when `glass`, else opaque grey 0.14 (dark) or 0.97
// (light).
void cardBackground(QPainter& painter, const QPainterPath& shape, bool glass, bool dark);
// The cards' outline: primary 0.12, 1 px inside the edge of the radius-20 shape.
void cardOutline(QPainter& painter, const QRectF& rect, bool dark);

// A whole card in `frame`, always in the dark look: its shadow, its backdrop (glass where the
// setting is on and the desktop composites) and its outline.
void card(QPainter& painter, const QRectF& frame);

// The pixels a filled `shape` covers, as a window shape: each closed part on its own (one
// polygon of several parts would join them with edges of its own).
QRegion shapeRegion(const QPainterPath& shape);

constexpr double cardCornerRadius = 20;
constexpr double cardShadowOpacity = 0.32;
constexpr double cardShadowRadius = 20;
constexpr double cardShadowOffsetY = 8;
// The glass material under the dimming layer: thin where the compositor blurs what lies
// behind, and nearly opaque where it does not, so text behind cannot compete with the card's
// (with the dimming layer over it, the card is then at least 90 % opaque).
QColor glassMaterial(bool dark, bool blurredBehind);
constexpr double blurredMaterialOpacity = 0.62;
constexpr double unblurredMaterialOpacity = 0.86;
constexpr double dimmingOpacity = 0.35;

} // namespace WidgetPainting
