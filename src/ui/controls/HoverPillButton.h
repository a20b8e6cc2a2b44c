#pragma once

#include "ui/controls/HoverButton.h"

#include <QColor>
#include <optional>

// The small pill button: the label (font and colour are the caller's; primary by default) with
// 10 left and right and 4 above and below, on a capsule of primary at 0.2 while pressed, 0.14
// under the pointer and 0.08 otherwise. A disabled pill is drawn at 0.4 opacity as a whole.
class HoverPillButton : public HoverButton {
    Q_OBJECT
public:
    explicit HoverPillButton(const QString& text = QString(), QWidget* parent = nullptr);

    // The label's colour; primary when none is set.
    void setTextColor(const QColor& color);
    double fillOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double pressedFill = 0.2;
    static constexpr double hoverFill = 0.14;
    static constexpr double restFill = 0.08;
    static constexpr double disabledOpacity = 0.4;
    static constexpr int focusMargin = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> textColor_;
};
