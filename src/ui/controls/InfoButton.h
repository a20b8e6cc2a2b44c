#pragma once

#include <QPainterPath>

#include "ui/controls/HoverButton.h"

#include <QPointer>

class ExplanationPopover;

// A small "i" in a circle that explains a setting: outlined in secondary, filled in primary
// under the pointer; its tooltip is the explanation, and pressing it opens the explanation in
// a bubble above the button (callout font, 260 wide, padding 12) that closes when the user
// clicks elsewhere or presses Escape.
class InfoButton : public HoverButton {
    Q_OBJECT
public:
    explicit InfoButton(const QString& text, QWidget* parent = nullptr);

    QString explanation() const { return text_; }
    bool isShowingExplanation() const { return popover_ != nullptr && isPopoverVisible(); }
    // The open bubble, if any.
    QWidget* popover() const;

    QSize sizeHint() const override { return QSize(symbolBox, symbolBox); }

    static constexpr int symbolBox = 20;
    static constexpr double symbolSize = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPopoverVisible() const;
    void showExplanation();
    QString text_;
    QPointer<ExplanationPopover> popover_;
};

// The bubble of an InfoButton: the text with its arrow on the bottom edge pointing at the
// button it belongs to.
class ExplanationPopover : public QWidget {
    Q_OBJECT
public:
    ExplanationPopover(const QString& text, bool dark, QWidget* parent);
    void showAbove(const QRect& anchorOnScreen);
    // The bubble with its arrow, in the popover's coordinates.
    QPainterPath bubbleShape() const;

    static constexpr int textWidth = 260;
    static constexpr int padding = 12;
    static constexpr int arrowHeight = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool dark_;
    int arrowX_ = 0;
    QRect textRect_;
};
