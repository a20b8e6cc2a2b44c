/*
 * Draws a disc and its glow from one oscillating value, with a fixed-text tag below. discSize and
 * glowScale both map `pulse_` onto their own ranges, so disc and glow swell together. The painted
 * region takes its disc from discSize and its tag from morphedFrame, as the painting does, which
 * keeps the shape and the picture in step.
 */
#include "ui/widget/ProcessingCircle.h"

#include "ui/MonoStyle.h"
#include "ui/Symbols.h"
#include "ui/widget/WidgetPainting.h"
#include "ui/widget/WidgetPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

ProcessingCircle::ProcessingCircle(Constants constants, QWidget* parent)
    : WidgetCard(Transition::fade, parent), constants_(constants)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    pulse_.start();
}

// The constructor has already started the pulse; it is started again whenever the card is shown.
void ProcessingCircle::showEvent(QShowEvent*) { pulse_.start(); }

// With the default sizes the disc runs from 48 to 54 across and is 51 when the pulse is at 0.5.
double ProcessingCircle::discSize() const { return motion::lerp(constants_.baseSize, constants_.peakSize, pulse()); }
double ProcessingCircle::glowScale() const { return motion::lerp(0.95, 1.05, pulse()); }

QRectF ProcessingCircle::circleArea() const
{
    return QRectF((widgetWidth - circleAreaSize) / 2, topPadding, circleAreaSize, circleAreaSize);
}

QRectF ProcessingCircle::tagFrame() const
{
    const QSizeF tag = WidgetPainting::statusTagSize(title());
    return QRectF((widgetWidth - tag.width()) / 2, topPadding + circleAreaSize + spacing, tag.width(), tag.height());
}

QRectF ProcessingCircle::contentFrame() const { return circleArea().united(tagFrame()); }

QRegion ProcessingCircle::paintedRegion() const
{
    QPainterPath shape;
    const double d = discSize();
    shape.addEllipse(circleArea().center(), d / 2, d / 2);
    // The tag where it is drawn now, also while it grows out of the previous card's.
    shape.addPath(mono::capsule(morphedFrame(tagFrame())));
    return WidgetPainting::shapeRegion(shape);
}

void ProcessingCircle::paintCard(QPainter& painter)
{
    const QPointF c = circleArea().center();
    const double peak = constants_.peakSize;
    {
        const double s = glowScale();
        // The glow is sized from the peak and not from the disc's present size, so only glowScale
        // moves it. At scale 1 the default gradient radius is 0.7 × 54 = 37.8, and the circle
        // drawn with it has a radius of 35.1.
        QRadialGradient glow(c, 0.7 * peak * s);
        glow.setColorAt(0, mono::withOpacity(WidgetPalette::widgetGlow(), 0.2));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(c, 1.3 * peak * s / 2, 1.3 * peak * s / 2);
    }
    // The radius itself changes here and the painter is not scaled, so the symbol keeps its size
    // of 18 and the rim its 0.5 width while the disc pulses.
    const double r = discSize() / 2;
    WidgetPainting::circleShadow(painter, c, r, 0.3, 10);
    // The gradient runs between opposite corners of the disc's bounding square, so it is stretched
    // along with the disc.
    QLinearGradient fill(c - QPointF(r, r), c + QPointF(r, r));
    fill.setColorAt(0, WidgetPalette::widgetProcessingTop());
    fill.setColorAt(1, WidgetPalette::widgetProcessingBottom());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(c, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18), 0.5));
    // Pulled in by half the pen's width to keep the rim inside the disc's edge.
    painter.drawEllipse(c, r - 0.25, r - 0.25);
    drawSymbol(painter, Symbol::waveform, c, 18, QColor::fromRgbF(1, 1, 1, 0.92));

    WidgetPainting::statusTag(painter, morphedFrame(tagFrame()), title(), QColor::fromRgbF(1, 1, 1, 0.92));
}
