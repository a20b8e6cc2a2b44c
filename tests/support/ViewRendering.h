#pragma once
// Offscreen rendering of views for tests: the widget's pixels over its window colour, the
// colour at a point compared with a tolerance, and the texts a paint pass drew.

#include <QColor>
#include <QImage>
#include <QStringList>

class QWidget;

namespace viewtest {

// Lays the widget out at `size` (its size hint when empty) and renders it, children included.
QImage render(QWidget& widget, QSize size = QSize());
// Whether two colours match channel by channel within `tolerance` (0–255), alpha included.
bool near(const QColor& a, const QColor& b, int tolerance = 3);
// `over` at `opacity` blended onto the opaque `under`.
QColor blend(const QColor& under, const QColor& over, double opacity);
// The colour in `area` furthest from `background`: where text is drawn, its ink.
QColor ink(const QImage& image, const QRect& area, const QColor& background);
// Every text drawn while the widget (and its children) painted, in drawing order.
QStringList paintedTexts(QWidget& widget);
// Moves the pointer onto or off a widget as far as the widget can tell.
void hover(QWidget& widget, bool inside);
// A left click at `pos` (the widget's centre by default).
void click(QWidget& widget, QPoint pos = QPoint(-1, -1));

} // namespace viewtest

std::ostream& operator<<(std::ostream& out, const QColor& color);
