#pragma once

#include "ui/controls/HoverButton.h"

// The inverted black-and-white button: a white block with black text in the dark appearance,
// a black block with white text in the light one. Only the fill's opacity follows the state:
// 0.35 disabled, 0.7 pressed, 0.86 under the pointer, 1 otherwise. The label is never dimmed.
// Callers choose the width (the label is centred in it); the height is the label plus 8 above
// and below (10 in the large control size).
class MonoButton : public HoverButton {
    Q_OBJECT
public:
    explicit MonoButton(const QString& text = QString(), QWidget* parent = nullptr);

    void setLargeControlSize(bool large);
    // The fill's opacity for the current state (after the hover animation).
    double fillOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double cornerRadius = 10;
    static constexpr double disabledOpacity = 0.35;
    static constexpr double pressedOpacity = 0.7;
    static constexpr double hoverOpacity = 0.86;
    // Room around the block for the keyboard focus ring.
    static constexpr int focusMargin = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int verticalPadding() const { return large_ ? 10 : 8; }
    bool large_ = false;
};

class QBoxLayout;
// Adds a button that spans its column: the button's widget reaches `focusMargin` beyond the
// place the layout gives it on every side (the room of its focus ring), so that what is drawn
// of it lines up with the column's text and sections. The layout must be set on its widget.
void addColumnWide(QBoxLayout* layout, QWidget* button, int focusMargin);
