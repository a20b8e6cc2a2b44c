/*
 * Turns a voice level into the size, glow and tint of a disc, and elapsed seconds into a countdown
 * tag. A new level is gated by `look` and becomes the target of the spring in `gated_`; painting
 * and the painted region then run `look` again on the spring's current value, so both agree on the
 * disc's size. The seconds bypass the spring and only request a repaint. Because the tag's width
 * comes from its text, its frame has to be asked for again after the seconds change.
 */
#include "ui/widget/ListeningCircle.h"

#include "ui/MonoStyle.h"
#include "ui/Symbols.h"
#include "ui/widget/WidgetPainting.h"
#include "ui/widget/WidgetPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

ListeningCircle::ListeningCircle(Constants constants, QWidget* parent)
    : WidgetCard(Transition::scaleFromTop92, parent), constants_(constants)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ListeningCircle::Look ListeningCircle::look(double level, const Constants& c)
{
    Look l{};
    // Exactly at the noise floor still counts as silence.
    l.gatedLevel = level > c.noiseFloor ? level : 0;
    // With the default constants a level of 0.35 or more gives full activity: glow opacity 0.28,
    // glow scale 0.95, shadow radius 16. The disc goes on growing past that point: 0.35 gives a
    // scale of about 1.146 (55 across), and 1.0 gives 1.417, which is baseSize + maxGrowth = 68.
    l.activity = std::min(l.gatedLevel / c.activityRange, 1.0);
    l.glowOpacity = 0.10 + 0.18 * l.activity;
    l.glowScale = 0.7 + 0.25 * l.activity;
    l.shadowRadius = 10 + 6 * l.activity;
    // The disc grows with the gated level itself, not the capped activity.
    l.discScale = 1 + l.gatedLevel * c.maxGrowth / c.baseSize;
    return l;
}

QString ListeningCircle::countdownText(int elapsedSeconds)
{
    // 75 seconds elapsed leave 225, shown as 3:45. Past the limit both parts are held at 0: 310
    // elapsed leave -10, whose quotient is 0 and whose remainder is -10, so the text stays 0:00.
    const int remaining = recordingLimitSeconds - elapsedSeconds;
    const int minutes = std::max(remaining / 60, 0);
    const int seconds = std::max(remaining % 60, 0);
    return QString::asprintf("%d:%02d", minutes, seconds);
}

// True from 270 elapsed seconds on, and still true once the limit has passed.
bool ListeningCircle::countdownWarns(int elapsedSeconds) { return recordingLimitSeconds - elapsedSeconds <= 30; }

QColor ListeningCircle::countdownColor(int elapsedSeconds)
{
    return countdownWarns(elapsedSeconds) ? WidgetPalette::widgetWarning() : QColor::fromRgbF(1, 1, 1, 0.92);
}

void ListeningCircle::setLevel(double level)
{
    // The comparison is with the spring's target, not its current value, so repeating a level
    // while the disc is still moving does not start the animation again.
    const double g = look(level, constants_).gatedLevel;
    // Keyed on the gated level: changes below the noise floor animate nothing.
    if (g == gated_.target())
        return;
    gated_.animateTo(g, motion::Curve::spring(0.35, 0.78));
}

void ListeningCircle::setElapsedSeconds(int seconds)
{
    if (seconds == elapsedSeconds_)
        return;
    elapsedSeconds_ = seconds;
    update();
}

bool ListeningCircle::isAnimating() const { return WidgetCard::isAnimating() || gated_.isAnimating(); }

QRectF ListeningCircle::tagFrame() const
{
    const QSizeF tag = WidgetPainting::statusTagSize(countdownText(elapsedSeconds_));
    return QRectF((widgetWidth - tag.width()) / 2, topPadding + circleAreaSize + spacing, tag.width(), tag.height());
}

QRectF ListeningCircle::circleArea() const
{
    return QRectF((widgetWidth - circleAreaSize) / 2, topPadding, circleAreaSize, circleAreaSize);
}

QRectF ListeningCircle::contentFrame() const { return circleArea().united(tagFrame()); }

QRegion ListeningCircle::paintedRegion() const
{
    // The noise floor is passed as 0 because the level was gated before it entered the spring.
    // With the real floor, a disc settling towards silence would jump to its base size as soon as
    // the value fell to 0.03. The glow and the shadow are not part of this region.
    const Look l = look(gated_.value(), {constants_.baseSize, constants_.maxGrowth, 0, constants_.activityRange});
    const double d = constants_.baseSize * l.discScale;
    const QPointF c = circleArea().center();
    QPainterPath shape;
    shape.addEllipse(c, d / 2, d / 2);
    // The tag where it is drawn now, also while it grows out of the previous card's.
    shape.addPath(mono::capsule(morphedFrame(tagFrame())));
    return WidgetPainting::shapeRegion(shape);
}

void ListeningCircle::paintCard(QPainter& painter)
{
    // The drawn level follows the gated level along its spring, so `look` sees it ungated.
    const Look l =
        look(std::max(0.0, gated_.value()), {constants_.baseSize, constants_.maxGrowth, 0, constants_.activityRange});
    const QPointF c = circleArea().center();
    const double span = constants_.baseSize + constants_.maxGrowth;

    // Glow: a radial gradient to clear at 0.7 of the span, in a 1.3 × span square, scaled.
    {
        // The span is the disc's largest size at level 1, 68 by default, so the glow changes with
        // activity alone and not with the disc's own growth.
        const double frame = 1.3 * span * l.glowScale;
        QRadialGradient glow(c, 0.7 * span * l.glowScale);
        glow.setColorAt(0, mono::withOpacity(WidgetPalette::widgetGlow(), l.glowOpacity));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(c, frame / 2, frame / 2);
    }

    painter.save();
    // Scaling about the centre makes the shadow, rim and symbol grow with the disc. The matching
    // restore comes before the tag is drawn, which keeps the tag at its own size.
    painter.translate(c);
    painter.scale(l.discScale, l.discScale);
    painter.translate(-c);
    const double r = constants_.baseSize / 2;
    WidgetPainting::circleShadow(painter, c, r, 0.5, l.shadowRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(c, r, r);
    if (l.activity > 0) {
        QLinearGradient voice(c - QPointF(r, r), c + QPointF(r, r));
        voice.setColorAt(0, WidgetPalette::widgetVoiceTop());
        voice.setColorAt(1, WidgetPalette::widgetVoiceBottom());
        painter.save();
        // The voice colours fade in over the black disc. Multiplying by the painter's opacity
        // keeps a fade already set on the painter; setting the activity alone would override it.
        painter.setOpacity(painter.opacity() * std::min(l.activity, 1.0));
        painter.setBrush(voice);
        painter.drawEllipse(c, r, r);
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18), 0.5));
    // Half of the 0.5 pen falls on either side of the path, so pulling the radius in by 0.25 puts
    // the rim's outer edge exactly on the disc's edge.
    painter.drawEllipse(c, r - 0.25, r - 0.25);
    drawSymbol(painter, Symbol::micFill, c, 18, QColor::fromRgbF(1, 1, 1, 0.95));
    painter.restore();

    WidgetPainting::statusTag(painter, morphedFrame(tagFrame()), countdownText(elapsedSeconds_),
                              countdownColor(elapsedSeconds_));
}
