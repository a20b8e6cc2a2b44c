#pragma once

#include <QScrollBar>

// The slim vertical scroll bar of the monochrome look, as the result card has: no arrows, no
// groove, a 6 px capsule in primary (stronger under the pointer and while dragged) that
// follows the appearance. Dragging the capsule scrolls; a click beside it pages.
class SlimScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit SlimScrollBar(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(barWidth, 40); }
    // Where the capsule is drawn now.
    QRectF handleRect() const;

    static constexpr int barWidth = 10;
    static constexpr double handleWidth = 6;
    static constexpr double restOpacity = 0.3;
    static constexpr double activeOpacity = 0.5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    double travel() const;
    bool dragging_ = false;
    bool hovering_ = false;
    double grabOffset_ = 0;
};
