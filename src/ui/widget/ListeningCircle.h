#pragma once

#include "ui/widget/WidgetCard.h"

// The listening card: a microphone disc that breathes with the voice over a soft glow, and
// the countdown of the five-minute limit in a status tag below it.
class ListeningCircle : public WidgetCard {
    Q_OBJECT
public:
    struct Constants {
        double baseSize = 48;
        double maxGrowth = 20;
        double noiseFloor = 0.03;
        double activityRange = 0.35;
    };

    ListeningCircle(Constants constants, QWidget* parent);

    void setLevel(double level);
    void setElapsedSeconds(int seconds);

    // What the card shows for a level at rest (after the level spring has settled).
    struct Look {
        double gatedLevel;
        double activity;
        double glowOpacity;
        double glowScale;
        double shadowRadius;
        double discScale;
    };
    static Look look(double level, const Constants& constants);
    // The countdown text and whether it is in the warning colour.
    static QString countdownText(int elapsedSeconds);
    static bool countdownWarns(int elapsedSeconds);
    static QColor countdownColor(int elapsedSeconds);

    QRectF contentFrame() const override;
    std::optional<QRectF> morphFrame() const override { return tagFrame(); }
    bool isAnimating() const override;
    QRegion paintedRegion() const override;

    // The 96 × 96 circle area and the tag, in the widget's coordinates.
    QRectF circleArea() const;
    QRectF tagFrame() const;
    // The gated level as it is drawn now (it follows the level along its spring).
    double drawnGatedLevel() const { return gated_.value(); }

    static constexpr double circleAreaSize = 96;
    static constexpr double spacing = 4;
    static constexpr int recordingLimitSeconds = 300;

protected:
    void paintCard(QPainter& painter) override;

private:
    Constants constants_;
    motion::AnimatedValue gated_{0};
    int elapsedSeconds_ = 0;
};
