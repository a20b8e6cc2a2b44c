#pragma once

#include "ui/controls/HoverButton.h"

// A settings row with an on/off switch at its trailing end: the label, at least 8 of space,
// and a 32 × 18 capsule track (on: grey 0.85 dark / black light; off: grey 0.30 dark / grey
// 0.82 light) with a white knob inset 2 that slides ease-in-out over 0.15 s. A click anywhere
// on the row flips it; Space and Return flip it from the keyboard. The row lights up under the
// pointer like a HoverRow.
class MonoSwitchRow : public HoverButton {
    Q_OBJECT
public:
    explicit MonoSwitchRow(const QString& label = QString(), QWidget* parent = nullptr);

    static QColor onColor(bool dark);
    static QColor offColor(bool dark);
    // The knob's travel: 0 at the leading end (off), 1 at the trailing end (on).
    double knobPosition() const { return knob_.value(); }
    // Where the track is drawn.
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double trackWidth = 32;
    static constexpr double trackHeight = 18;
    static constexpr double knobInset = 2;
    static constexpr double toggleDuration = 0.15;
    // The edge of the off track, in primary.
    static constexpr double offEdgeOpacity = 0.22;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followCheckedState(bool animated);
    motion::AnimatedValue knob_{0};
};
