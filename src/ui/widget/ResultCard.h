#pragma once

#include "ui/widget/WidgetCard.h"

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class WidgetCapsuleButton;
class WidgetCloseButton;

// The result card: the transcript (selectable, scrolling past 130 px) with a close button and
// a copy button below it, on the card backdrop. Its text and buttons appear 0.16 s after the
// card (ease-out over 0.22 s) while the backdrop grows out of the previous status tag.
class ResultCard : public WidgetCard {
    Q_OBJECT
public:
    ResultCard(const QString& text, bool wasAutoCopied, std::function<void()> onCopy, std::function<void()> onClose,
               QWidget* parent);
    ~ResultCard() override;

    // The copy sequence: calls onCopy, shows "Copied" and pulses the button.
    void copy();

    QString text() const { return text_; }
    bool hasCopied() const { return hasCopied_; }
    bool isContentVisible() const { return contentVisible_; }
    double contentOpacity() const { return content_.value(); }
    double copyButtonScale() const;
    QString copyTitle() const;

    QRectF contentFrame() const override { return cardFrame(); }
    std::optional<QRectF> morphFrame() const override { return cardFrame(); }
    bool isAnimating() const override;
    QRegion paintedRegion() const override;
    QRegion interactiveRegion() const override;
    void advanceFrame() override;

    QRectF cardFrame() const;
    // The backdrop's frame now (while it grows out of the previous tag, smaller).
    QRectF backdropFrame() const { return morphedFrame(cardFrame()); }
    WidgetCapsuleButton* copyButton() const { return copyButton_; }
    WidgetCloseButton* closeButton() const { return closeButton_; }
    QScrollArea* textArea() const { return scroll_; }
    QLabel* textLabel() const { return label_; }

    static QString closeTooltip() { return QStringLiteral("Close"); }
    static QString copyTooltip();

    static constexpr double width = 288;
    static constexpr double padding = 16;
    static constexpr double spacing = 12;
    static constexpr double maxTextHeight = 130;
    static constexpr double revealDelay = 0.16;
    static constexpr double revealDuration = 0.22;

protected:
    void paintCard(QPainter& painter) override;

private:
    void layoutContent();
    void applyContentOpacity();
    void refreshCopyLabel();

    QString text_;
    std::function<void()> onCopy_;
    std::function<void()> onClose_;
    bool hasCopied_;
    bool contentVisible_ = false;
    motion::AnimatedValue content_{0};
    motion::AnimatedValue pulse_{0};
    QScrollArea* scroll_;
    QLabel* label_;
    WidgetCloseButton* closeButton_;
    WidgetCapsuleButton* copyButton_;
    double textHeight_ = 0;
};
