/*
 * Turns hover events into an animated value between 0 and 1 that subclasses paint with. A hover
 * change sets a new target and starts the ticker, which repaints the button until the value
 * settles and then stops by itself.
 */
#include "ui/controls/HoverButton.h"

#include "ui/MonoStyle.h"

#include <QKeyEvent>

HoverButton::HoverButton(QWidget* parent)
    : QAbstractButton(parent), ticker_(
                                   60, [this] { return hover_.isAnimating(); }, [this] { update(); })
{
    // Makes Qt send the hover enter and leave events handled below.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
}

bool HoverButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        setHovering(true);
        break;
    case QEvent::HoverLeave:
        setHovering(false);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void HoverButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (isEnabled())
            click();
        // Return and Enter end here and are not passed on to the base class.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HoverButton::changeEvent(QEvent* event)
{
    // A button disabled under the pointer fades back to its resting look.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setHovering(false);
    QAbstractButton::changeEvent(event);
}

void HoverButton::setHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    hover_.animateTo(hovering ? 1 : 0, motion::Curve::easeOut(mono::hoverDuration));
    animate();
}

void HoverButton::animate()
{
    update();
    ticker_.start();
}
