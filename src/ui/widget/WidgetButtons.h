#pragma once

#include "ui/Symbols.h"
#include "ui/controls/HoverButton.h"

#include <functional>
#include <optional>

// The capsule button of the widget's cards ("Copy", "Open Settings"): an optional symbol and
// the title in 12 px semibold primary, padding 10 / 6, on a capsule of primary at 0.26 under
// the pointer and 0.14 otherwise. `scale` (about the centre) and `contentOpacity` are the
// card's to drive.
class WidgetCapsuleButton : public HoverButton {
    Q_OBJECT
public:
    explicit WidgetCapsuleButton(QWidget* parent);

    void setLabel(const QString& title, std::optional<Symbol> symbol);
    std::optional<Symbol> symbol() const { return symbol_; }
    void setScale(double scale);
    void setContentOpacity(double opacity);
    double fillOpacity() const { return motion::lerp(0.14, 0.26, hoverProgress()); }

    QSize sizeHint() const override;

    static constexpr double fontSize = 12;
    static constexpr double symbolSpacing = 5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Symbol> symbol_;
    double scale_ = 1;
    double contentOpacity_ = 1;
};

// The result card's close button: an "xmark" (11 px semibold, primary at 1.0 under the pointer
// and 0.85 otherwise) in a 26 × 26 circle of primary at 0.24 under the pointer, 0.12 otherwise.
class WidgetCloseButton : public HoverButton {
    Q_OBJECT
public:
    explicit WidgetCloseButton(QWidget* parent);
    void setContentOpacity(double opacity);
    double circleOpacity() const { return motion::lerp(0.12, 0.24, hoverProgress()); }
    double symbolOpacity() const { return motion::lerp(0.85, 1.0, hoverProgress()); }
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double contentOpacity_ = 1;
};
