/*
 * Turns hover events into a highlight that fades in and out behind a row's content. event() hands
 * each change to setHovering(), which aims the animation at 1 or 0 and starts the ticker; the
 * ticker repaints while the value moves, and painting reads it through highlightOpacity().
 */
#include "ui/controls/HoverRow.h"

#include "ui/MonoStyle.h"
#include "ui/controls/RowHighlight.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

HoverRow::HoverRow(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), ticker_(
                                              60, [this] { return hover_.isAnimating(); }, [this] { update(); })
{
    // Makes Qt send the HoverEnter and HoverLeave events that event() relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

bool HoverRow::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter)
        setHovering(true);
    else if (event->type() == QEvent::HoverLeave)
        setHovering(false);
    return QWidget::event(event);
}

void HoverRow::setHovering(bool hovering)
{
    // A repeated enter or leave must not restart a fade that is already heading there.
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    hover_.animateTo(hovering ? 1 : 0, motion::Curve::easeOut(mono::hoverDuration));
    update();
    ticker_.start();
}

void HoverRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintHighlight(painter);
}

void HoverRow::paintHighlight(QPainter& painter) { paintRowHighlight(painter, *this, highlightOpacity()); }

HoverRow* hoverRow(QWidget* content) { return new HoverRow(content); }
