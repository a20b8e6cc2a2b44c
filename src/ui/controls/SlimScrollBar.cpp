/*
 * Draws a capsule in place of the style's scroll bar and handles the mouse itself. handleRect is
 * the single source of the geometry: painting, hit testing and travel use it, and dragging inverts
 * its mapping from value to position. A press on the capsule stores where it was grabbed, moves
 * turn the pointer into a slider position, and the release ends the drag.
 */
#include "ui/controls/SlimScrollBar.h"

#include "ui/MonoStyle.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr double inset = 2;
constexpr double shortest = 24;
} // namespace

SlimScrollBar::SlimScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFixedWidth(barWidth);
}

QRectF SlimScrollBar::handleRect() const
{
    const double track = height() - 2 * inset;
    const double range = double(maximum() - minimum());
    // The capsule takes the share of the track that a page takes of the content, but at least the
    // shortest length. With height 204, range 300 and page step 100, the track is 200 and the
    // length 200 * 100 / 400 = 50; value 150 then puts it 75 down the track.
    const double length = range <= 0 ? track : std::clamp(track * pageStep() / (range + pageStep()), shortest, track);
    const double at = range <= 0 ? 0 : (value() - minimum()) / range * (track - length);
    return QRectF((width() - handleWidth) / 2, inset + at, handleWidth, length);
}

double SlimScrollBar::travel() const { return height() - 2 * inset - handleRect().height(); }

void SlimScrollBar::paintEvent(QPaintEvent*)
{
    // Nothing to scroll, so nothing is drawn.
    if (maximum() <= minimum())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = mono::isDark(this);
    painter.fillPath(mono::capsule(handleRect()),
                     mono::primary(dark, dragging_ || hovering_ ? activeOpacity : restOpacity));
}

void SlimScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF handle = handleRect();
    const double y = event->position().y();
    // Testing at the capsule's own centre x means only the height of the press counts, so the side
    // margins grab it too.
    if (handle.contains(QPointF(handle.center().x(), y))) {
        dragging_ = true;
        // Remembered so that the capsule does not jump to the pointer when the drag begins.
        grabOffset_ = y - handle.top();
        setSliderDown(true);
        update();
    } else {
        triggerAction(y < handle.top() ? SliderPageStepSub : SliderPageStepAdd);
    }
    event->accept();
}

void SlimScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        event->ignore();
        return;
    }
    // The inverse of handleRect: the pointer, less the grab offset and inset, as a fraction of the
    // travel. With travel 150, grab offset 10 and y 87 this is 75 / 150 = 0.5, so a range of 0 to
    // 300 gives 150. The clamp holds the ends when the pointer leaves the bar.
    const double t = travel() <= 0 ? 0 : std::clamp((event->position().y() - grabOffset_ - inset) / travel(), 0.0, 1.0);
    setSliderPosition(minimum() + int(std::lround(t * (maximum() - minimum()))));
    event->accept();
}

void SlimScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_) {
        dragging_ = false;
        setSliderDown(false);
        update();
    }
    event->accept();
}

bool SlimScrollBar::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        hovering_ = event->type() == QEvent::HoverEnter;
        update();
    }
    // Hover events are only observed here and still reach the base class.
    return QScrollBar::event(event);
}
