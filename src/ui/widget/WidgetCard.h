#pragma once

#include "ui/Motion.h"

#include <QRegion>
#include <QWidget>

#include <optional>

// One card of the floating widget. Each card covers the whole widget area and paints itself
// at its frame; the root view drives how present it is (insertion and removal transitions)
// and hands it the frame of the previous card's status tag for the geometry hand-over.
class WidgetCard : public QWidget {
    Q_OBJECT
public:
    // How a card comes in and goes out.
    enum class Transition {
        fade,
        scaleFromTop92,   // scale from 0.92 at the top centre with a fade, both ways
        fadeInScaleOut96, // comes in with a fade, goes out scaling to 0.96 at the top centre with a fade
    };

    WidgetCard(Transition transition, QWidget* parent);

    // Where the card's content sits, in the widget's coordinates, at rest.
    virtual QRectF contentFrame() const = 0;
    // The frame that carries the shared geometry identity ("statusTag"), if the card has one.
    virtual std::optional<QRectF> morphFrame() const { return std::nullopt; }
    // The card grows out of `from` (another card's morph frame) along the root's spring.
    void morphFrom(const QRectF& from);
    // Whether anything of the card still moves.
    virtual bool isAnimating() const;
    // What of the card is opaque enough to show on a desktop without translucency.
    virtual QRegion paintedRegion() const = 0;
    // The part of the card that takes clicks (none for cards without buttons).
    virtual QRegion interactiveRegion() const { return QRegion(); }

    // What a frame of the card repaints: its content with room for glows and shadows (and
    // the frame it grows out of).
    QRect repaintRect() const;

    // Takes a frame of the widget's clock, before the widget repaints: the card's shape and
    // drawing are the ones of this moment until the next frame, also when only a part of it
    // (a hovered button, a new countdown second) is drawn again meanwhile.
    void frame();
    double frameTime() const { return frameTime_; }

    void appear();
    void disappear();
    bool isLeaving() const { return leaving_; }
    bool hasLeft() const { return leaving_ && !presence_.isAnimating(); }
    double presence() const { return presence_.value(); }

    // The root's spring for every change of state (response in seconds, damping fraction).
    static motion::Curve stateSpring() { return motion::Curve::spring(0.42, 0.88); }
    static constexpr double topPadding = 20;
    static constexpr double widgetWidth = 420;

protected:
    // Called on every frame of the widget's clock before it repaints.
    virtual void advanceFrame() {}
    void paintEvent(QPaintEvent* event) override;
    virtual void paintCard(QPainter& painter) = 0;
    // The morph element's frame now: `target` while no hand-over runs.
    QRectF morphedFrame(const QRectF& target) const;
    // A frame of `size` hanging from the top centre.
    static QRectF topCentred(QSizeF size);

private:
    Transition transition_;
    motion::AnimatedValue presence_{0};
    bool leaving_ = false;
    std::optional<QRectF> morphSource_;
    motion::AnimatedValue morph_{1};
    double frameTime_;
};
