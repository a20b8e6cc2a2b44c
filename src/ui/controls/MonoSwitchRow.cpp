/*
 * Draws a checkable row with a label and a sliding switch. The checked state belongs to the button
 * base class; its toggled signal leads to followCheckedState(), which moves knob_ towards 0 or 1.
 * That one value drives the knob's place, the track's colour and the strength of its edge, so they
 * change together during a slide.
 */
#include "ui/controls/MonoSwitchRow.h"

#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"
#include "ui/controls/HoverRow.h"
#include "ui/controls/RowHighlight.h"

#include <QPainter>

MonoSwitchRow::MonoSwitchRow(const QString& label, QWidget* parent) : HoverButton(parent)
{
    setText(label);
    setCheckable(true);
    setFont(mono::systemFont(mono::calloutSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The whole row is the hit area.
    // A row on screen slides its knob; one being set up shows the new state at once.
    connect(this, &QAbstractButton::toggled, this, [this] { followCheckedState(isVisible()); });
}

QColor MonoSwitchRow::onColor(bool dark) { return dark ? mono::grey(0.85) : QColor(0, 0, 0); }
QColor MonoSwitchRow::offColor(bool dark) { return dark ? mono::grey(0.30) : mono::grey(0.82); }

QSize MonoSwitchRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The row must fit the taller of the label and the track.
    const int content = std::max(metrics.height(), static_cast<int>(trackHeight));
    return QSize(HoverRow::horizontalPadding * 2 + metrics.horizontalAdvance(text()) + 8 + static_cast<int>(trackWidth),
                 content + HoverRow::verticalPadding * 2);
}

QRectF MonoSwitchRow::trackRect() const
{
    // Pinned to the right padding and centred vertically: a row of 300 by 36 puts the track at x
    // 256, y 9.
    return QRectF(width() - HoverRow::horizontalPadding - trackWidth, (height() - trackHeight) / 2, trackWidth,
                  trackHeight);
}

void MonoSwitchRow::followCheckedState(bool animated)
{
    // Reads the button's state rather than taking it as an argument, so it must run after the
    // state has changed, as it does from toggled.
    const double target = isChecked() ? 1 : 0;
    if (animated) {
        knob_.animateTo(target, motion::Curve::easeInOut(toggleDuration));
        animate();
    } else {
        // A jump has no animation to bring a repaint, so one is requested here.
        knob_.set(target);
        update();
    }
}

void MonoSwitchRow::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);

    paintRowHighlight(painter, *this, HoverRow::highlight * hoverProgress());

    const QRectF track = trackRect();
    painter.setFont(font());
    painter.setPen(mono::primary(dark));
    // The label's space ends 8 before the track, so the text is not laid out underneath the
    // switch.
    const QRectF labelRect(HoverRow::horizontalPadding, 0, track.left() - 8 - HoverRow::horizontalPadding, height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, text());

    const double p = knobPosition();
    const QColor off = offColor(dark), on = onColor(dark);
    // Each channel is blended separately. In the dark appearance halfway through, 0.30 and 0.85
    // give a grey of 0.575.
    const QColor fill = QColor::fromRgbF(motion::lerp(off.redF(), on.redF(), p), motion::lerp(off.greenF(), on.greenF(), p),
                                         motion::lerp(off.blueF(), on.blueF(), p));
    const QPainterPath trackShape = mono::capsule(track);
    painter.fillPath(trackShape, fill);
    // The off track's grey is close to a glass window's own (light glass above all): an edge
    // in primary keeps its outline visible, and fades as the switch turns on.
    if (p < 1) {
        // The edge has opacity 0.22 when off and 0.11 halfway. The path below is inset by half a
        // pixel so that the stroke stays inside the track.
        painter.setPen(QPen(mono::primary(dark, offEdgeOpacity * (1 - p)), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mono::capsule(track.adjusted(0.5, 0.5, -0.5, -0.5)));
        painter.setPen(Qt::NoPen);
    }

    const double knobSize = trackHeight - 2 * knobInset;
    // The knob is 14 across (18 - 2 * 2). With the track from 256 to 288, its left edge runs from
    // 258 when off to 272 when on, and is at 265 halfway.
    const double x = motion::lerp(track.left() + knobInset, track.right() - knobInset - knobSize, p);
    const QRectF knob(x, track.top() + knobInset, knobSize, knobSize);
    // Shadow: black 0.3, radius 1, half a point down.
    painter.setPen(Qt::NoPen);
    // The soft edge is imitated with two ellipses: a wider one at about 0.15 (38 of 255), then one
    // of the knob's size at about 0.3 (77 of 255). Both come before the white knob, which covers
    // all but their rims.
    painter.setBrush(QColor(0, 0, 0, 38));
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-1, -1, 1, 1));
    painter.setBrush(QColor(0, 0, 0, 77));
    painter.drawEllipse(knob.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);

    if (FocusRingVisibility::showsRing(this))
        mono::drawFocusRing(painter, trackShape, dark);
}
