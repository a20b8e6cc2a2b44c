#pragma once

#include "ui/Motion.h"

#include <QWidget>

// A row that lights up under the pointer: its content with 12 left and right and 9 above and
// below, stretched to the full width, on primary at 0.07 while the pointer is over it
// (ease-out over 0.12 s). Inside a SettingsSection the highlight keeps to the section's
// rounded shape.
class HoverRow : public QWidget {
    Q_OBJECT
public:
    // Takes `content` as its child (may be null: a subclass paints its own content).
    explicit HoverRow(QWidget* content = nullptr, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isHovering() const { return hovering_; }
    double highlightOpacity() const { return hover_.value() * highlight; }

    static constexpr double highlight = 0.07;
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 9;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Paints the hover highlight (subclasses that paint call it first).
    void paintHighlight(QPainter& painter);

private:
    void setHovering(bool hovering);
    QWidget* content_ = nullptr;
    bool hovering_ = false;
    motion::AnimatedValue hover_{0};
    motion::FrameTicker ticker_;
};

// Wraps `content` in a HoverRow.
HoverRow* hoverRow(QWidget* content);
