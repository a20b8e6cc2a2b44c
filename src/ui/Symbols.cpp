/*
 * Draws each symbol from fractions of the text size around a centre point, so one set of
 * proportions serves every size. The width function is separate and gives the room to reserve
 * beside text; drawing does not consult it. A new symbol therefore needs a case in both switches.
 */
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Round caps reach half the pen width past each end point, so strokes extend a little beyond the
// coordinates given.
QPen strokePen(const QColor& color, double width) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

} // namespace

double symbolWidth(Symbol symbol, double s)
{
    switch (symbol) {
    case Symbol::micFill:
        return 0.75 * s;
    case Symbol::waveform:
        // The waveform's outer bars are 0.96 s apart, and the pen adds about 0.13 s, which just
        // fits into 1.1 s.
        return 1.1 * s;
    case Symbol::xmark:
    case Symbol::checkmark:
        return 0.8 * s;
    case Symbol::docOnDoc:
        return 0.95 * s;
    case Symbol::infoCircle:
    case Symbol::infoCircleFill:
        return 1.05 * s;
    case Symbol::chevronUpChevronDown:
        return 0.7 * s;
    case Symbol::trash:
        return 0.8 * s;
    }
    return s;
}

void drawSymbol(QPainter& painter, Symbol symbol, QPointF c, double s, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The floor of 1 applies up to a size of about 8.3; size 13 gives 1.56. The factors in the
    // cases below multiply the result afterwards, so a thinner stroke can still fall under 1.
    const double stroke = std::max(1.0, s * 0.12);
    switch (symbol) {
    case Symbol::micFill: {
        // Capsule head, cradle arc and stand.
        const QRectF head(c.x() - 0.22 * s, c.y() - 0.62 * s, 0.44 * s, 0.78 * s);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The corner radius is half the head's width, which makes both ends full half circles.
        painter.drawRoundedRect(head, 0.22 * s, 0.22 * s);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(strokePen(color, stroke * 0.9));
        const QRectF cradle(c.x() - 0.36 * s, c.y() - 0.36 * s, 0.72 * s, 0.72 * s);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 200° and sweeping 140° passes through the bottom at 270°, so the arc opens
        // upwards, and the stand begins at its lowest point.
        painter.drawArc(cradle, 200 * 16, 140 * 16);
        painter.drawLine(QPointF(c.x(), c.y() + 0.36 * s), QPointF(c.x(), c.y() + 0.58 * s));
        painter.drawLine(QPointF(c.x() - 0.2 * s, c.y() + 0.6 * s), QPointF(c.x() + 0.2 * s, c.y() + 0.6 * s));
        break;
    }
    case Symbol::waveform: {
        painter.setPen(strokePen(color, stroke * 1.1));
        const double heights[] = {0.35, 0.75, 1.1, 0.6, 0.3};
        for (int i = 0; i < 5; ++i) {
            // Index 2 is the middle bar, and h is half a bar's height as it grows both ways from
            // the centre line. At s = 20 the middle bar is 22 tall and the outer ones stand 9.6 to
            // either side.
            const double x = c.x() + (i - 2) * 0.24 * s;
            const double h = heights[i] * s * 0.5;
            painter.drawLine(QPointF(x, c.y() - h), QPointF(x, c.y() + h));
        }
        break;
    }
    case Symbol::xmark: {
        painter.setPen(strokePen(color, stroke * 1.1));
        const double r = 0.3 * s;
        painter.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
        painter.drawLine(QPointF(c.x() + r, c.y() - r), QPointF(c.x() - r, c.y() + r));
        break;
    }
    case Symbol::checkmark: {
        painter.setPen(strokePen(color, stroke * 1.1));
        // One path instead of two lines, so the bend gets a round join.
        QPainterPath path;
        path.moveTo(c.x() - 0.32 * s, c.y() + 0.02 * s);
        path.lineTo(c.x() - 0.1 * s, c.y() + 0.26 * s);
        path.lineTo(c.x() + 0.34 * s, c.y() - 0.3 * s);
        painter.drawPath(path);
        break;
    }
    case Symbol::trash: {
        // Lid with a handle, then a tapering bin with two ribs.
        painter.setPen(strokePen(color, stroke * 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(c.x() - 0.38 * s, c.y() - 0.3 * s), QPointF(c.x() + 0.38 * s, c.y() - 0.3 * s));
        painter.drawLine(QPointF(c.x() - 0.12 * s, c.y() - 0.42 * s), QPointF(c.x() + 0.12 * s, c.y() - 0.42 * s));
        QPainterPath bin;
        // The bin's outline is left open at the top; its ends lie on the lid line drawn above,
        // which closes it.
        bin.moveTo(c.x() - 0.3 * s, c.y() - 0.3 * s);
        bin.lineTo(c.x() - 0.24 * s, c.y() + 0.45 * s);
        bin.lineTo(c.x() + 0.24 * s, c.y() + 0.45 * s);
        bin.lineTo(c.x() + 0.3 * s, c.y() - 0.3 * s);
        painter.drawPath(bin);
        painter.drawLine(QPointF(c.x() - 0.08 * s, c.y() - 0.12 * s), QPointF(c.x() - 0.08 * s, c.y() + 0.3 * s));
        painter.drawLine(QPointF(c.x() + 0.08 * s, c.y() - 0.12 * s), QPointF(c.x() + 0.08 * s, c.y() + 0.3 * s));
        break;
    }
    case Symbol::docOnDoc: {
        painter.setPen(strokePen(color, stroke * 0.8));
        painter.setBrush(Qt::NoBrush);
        const QRectF back(c.x() - 0.38 * s, c.y() - 0.45 * s, 0.52 * s, 0.66 * s);
        const QRectF front(c.x() - 0.14 * s, c.y() - 0.2 * s, 0.52 * s, 0.66 * s);
        QPainterPath backPath;
        backPath.addRoundedRect(back, 0.1 * s, 0.1 * s);
        QPainterPath frontPath;
        frontPath.addRoundedRect(front, 0.1 * s, 0.1 * s);
        // The part of the back page under the front one is cut away first, because the pages are
        // outlines without a fill and its lines would otherwise show through the front page.
        painter.drawPath(backPath.subtracted(frontPath.united(QPainterPath())));
        painter.drawPath(frontPath);
        break;
    }
    case Symbol::infoCircle:
    case Symbol::infoCircleFill: {
        const double r = 0.48 * s;
        const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
        QPainterPath letter;
        // The dot ends 0.15 s above the centre and the stem starts 0.08 s above it, so a gap stays
        // between them.
        letter.addEllipse(QPointF(c.x(), c.y() - 0.22 * s), 0.07 * s, 0.07 * s);
        letter.addRoundedRect(QRectF(c.x() - 0.055 * s, c.y() - 0.08 * s, 0.11 * s, 0.34 * s), 0.05 * s, 0.05 * s);
        if (symbol == Symbol::infoCircleFill) {
            QPainterPath disc;
            disc.addEllipse(circle);
            // The letter is a hole in the disc, so whatever lies behind the symbol shows through
            // it and no second colour is needed.
            painter.fillPath(disc.subtracted(letter), color);
        } else {
            painter.setPen(strokePen(color, stroke * 0.7));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle);
            painter.fillPath(letter, color);
        }
        break;
    }
    case Symbol::chevronUpChevronDown: {
        painter.setPen(strokePen(color, stroke * 1.1));
        const double w = 0.26 * s, h = 0.16 * s;
        QPainterPath up;
        up.moveTo(c.x() - w, c.y() - 0.12 * s);
        // The tip is 0.256 s beyond the chevron's base: at s = 10 the base lies 1.2 above the
        // centre and the tip about 3.8. The lower chevron mirrors it.
        up.lineTo(c.x(), c.y() - 0.12 * s - h * 1.6);
        up.lineTo(c.x() + w, c.y() - 0.12 * s);
        QPainterPath down;
        down.moveTo(c.x() - w, c.y() + 0.12 * s);
        down.lineTo(c.x(), c.y() + 0.12 * s + h * 1.6);
        down.lineTo(c.x() + w, c.y() + 0.12 * s);
        painter.drawPath(up);
        painter.drawPath(down);
        break;
    }
    }
    // Pairs with the save at the top, so a case has to leave with break; a return would leave the
    // caller's painter with this pen and brush.
    painter.restore();
}
