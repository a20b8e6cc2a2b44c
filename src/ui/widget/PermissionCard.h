#pragma once

#include "ui/widget/WidgetCard.h"

#include <functional>

class WidgetCapsuleButton;

// What to do when microphone or speech recognition access is missing: a title, the way to
// enable both naming the stored trigger key, and an "Open Settings" button, on the card
// backdrop. Without an action to open the settings there is no button.
class PermissionCard : public WidgetCard {
    Q_OBJECT
public:
    PermissionCard(std::function<void()> onOpenSettings, QWidget* parent);

    static QString title() { return QStringLiteral("Microphone & Speech Recognition access needed"); }
    // The explanation with the trigger key's label as stored now.
    static QString explanation();
    static QString buttonTitle() { return QStringLiteral("Open Settings"); }

    QRectF contentFrame() const override { return cardFrame(); }
    QRegion paintedRegion() const override;
    QRegion interactiveRegion() const override;
    QRectF cardFrame() const;
    // None when the card offers no button.
    WidgetCapsuleButton* button() const { return button_; }
    QString shownExplanation() const { return explanation_; }

    static constexpr double width = 288;
    static constexpr double padding = 16;
    static constexpr double spacing = 10;

protected:
    void paintCard(QPainter& painter) override;

private:
    void layoutContent();
    double titleHeight() const;
    double explanationHeight() const;
    std::function<void()> onOpenSettings_;
    // Read once when the card is built.
    QString explanation_;
    WidgetCapsuleButton* button_;
};
