#pragma once

#include "ui/Symbols.h"
#include "ui/controls/HoverButton.h"

// A small round icon button of the log rows: the symbol (11, medium) in primary under the
// pointer and secondary otherwise, centred in 24 × 24 on a circle of primary at 0.12 under the
// pointer and clear otherwise (ease-out over 0.12 s). The circle is the clickable shape.
class IconButton : public HoverButton {
    Q_OBJECT
public:
    IconButton(Symbol symbol, const QString& help, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    void setSymbol(Symbol symbol);

    QSize sizeHint() const override { return QSize(side, side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int side = 24;
    static constexpr double symbolSize = 11;
    static constexpr double hoverFill = 0.12;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
};
