#pragma once

#include "ui/Motion.h"

#include <QAbstractButton>

// The base of the painted buttons: tracks the pointer (hover animated ease-out over 0.12 s),
// takes the keyboard focus with Tab and presses with Space, Return or Enter. Subclasses paint
// with hoverProgress() and isDown().
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }
    // 0 when the pointer is away, 1 when over the button, in between while it changes.
    double hoverProgress() const { return hover_.value(); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Starts the frame clock after a change that animates.
    void animate();
    // For a pointer that left while something else had it (an open menu): no leave event came.
    void setHovering(bool hovering);

private:
    bool hovering_ = false;
    motion::AnimatedValue hover_{0};
    motion::FrameTicker ticker_;
};
