#pragma once

#include "ui/widget/WidgetCard.h"

// The processing card: a waveform disc that swells and shrinks for as long as the card is
// shown (ease-in-out 1.1 s each way), over a glow, with the "Processing" tag below.
class ProcessingCircle : public WidgetCard {
    Q_OBJECT
public:
    struct Constants {
        double baseSize = 48;
        double peakSize = 54;
    };

    ProcessingCircle(Constants constants, QWidget* parent);

    static QString title() { return QStringLiteral("Processing"); }

    QRectF contentFrame() const override;
    std::optional<QRectF> morphFrame() const override { return tagFrame(); }
    bool isAnimating() const override { return true; } // the pulse never stops while shown
    QRegion paintedRegion() const override;

    QRectF circleArea() const;
    QRectF tagFrame() const;
    // 0 at the small end of the pulse, 1 at the big end.
    double pulse() const { return pulse_.value(); }
    double discSize() const;
    double glowScale() const;

    static constexpr double circleAreaSize = 96;
    static constexpr double spacing = 4;
    static constexpr double halfCycle = 1.1;

protected:
    void paintCard(QPainter& painter) override;
    void showEvent(QShowEvent* event) override;

private:
    Constants constants_;
    motion::Oscillation pulse_{0, 1, motion::Curve::easeInOut(halfCycle)};
};
