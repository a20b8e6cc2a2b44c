#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

// The few symbol images the views show, drawn as paths so they scale with the font size they
// stand beside. `pointSize` is the size of the text the symbol sits in; `center` is where the
// symbol's middle goes. Semibold strokes, like the text around them.
enum class Symbol {
    micFill,              // a filled microphone
    waveform,             // five vertical bars of different heights
    xmark,                // a cross
    checkmark,            // a tick
    docOnDoc,             // two overlapping pages
    infoCircle,           // an outlined circle with an "i"
    infoCircleFill,       // a filled circle with an "i" cut out
    chevronUpChevronDown, // a small up chevron above a down chevron
    trash                 // a bin with a lid
};

void drawSymbol(QPainter& painter, Symbol symbol, QPointF center, double pointSize, const QColor& color);
// The width the symbol takes beside text of `pointSize`.
double symbolWidth(Symbol symbol, double pointSize);
