#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

// The monochrome look shared by every view: the primary and secondary label colours of the
// dark and light appearances, opacity steps of them (no accent colour anywhere), the fonts in
// pixel sizes, the continuous-corner shapes and the keyboard focus ring.
namespace mono {

// Whether `widget` is drawn in the dark appearance (its palette's text is light).
bool isDark(const QWidget* widget);

// Primary label colour (white in dark, black in light) at `opacity`.
QColor primary(bool dark, double opacity = 1.0);
// Secondary label colour: the primary at the platform's secondary strength.
QColor secondary(bool dark);
// A colour at a given opacity.
QColor withOpacity(QColor color, double opacity);
// An opaque grey of the given white level (0 black, 1 white).
QColor grey(double whiteLevel);

// Font sizes of the text styles, in pixels.
constexpr int bodySize = 13;
constexpr int calloutSize = 12;
constexpr int captionSize = 10;
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);

// A rounded rectangle whose corners blend into the sides (superellipse-like), as the
// platform's continuous corners; radius is clamped to half the shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// A capsule: the continuous rounded rectangle with the radius of half its height.
QPainterPath capsule(const QRectF& rect);

// The keyboard focus ring around `shape`: 2 px of primary at 0.55, outside the shape, or just
// inside the widget's edge where the widget leaves no room outside it. Drawn only while focus
// rings are wanted (after a keyboard move, FocusRingVisibility).
void drawFocusRing(QPainter& painter, const QPainterPath& shape, bool dark);

// How long the controls' hover and press animations take; they ease out.
constexpr double hoverDuration = 0.12;

} // namespace mono
