#pragma once

#include "app/WidgetState.h"
#include "ui/Motion.h"
#include "ui/widget/ListeningCircle.h"
#include "ui/widget/ProcessingCircle.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class DictationSession;
class WidgetCard;

// The floating widget's root view: 420 × 380, always dark, showing one card for the session
// state hanging from its top edge — the listening circle, the processing circle, the result
// card or the permission card (nothing when idle). State changes run on one spring (response
// 0.42 s, damping 0.88): the old card leaves with its transition while the new one comes in,
// growing out of the old card's status tag. Frames are painted 30 times a second while
// anything moves, and not at all otherwise.
class VoiceWidgetView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> copyResultText;
        std::function<void()> dismiss;
        std::function<void()> openPrivacySettings;
    };

    explicit VoiceWidgetView(Actions actions, QWidget* parent = nullptr);
    // A view that follows the session's published state and calls its actions.
    static VoiceWidgetView* observing(DictationSession& session, QWidget* parent = nullptr);

    void setState(const WidgetState& state);
    void setLevel(double level);
    void setElapsedSeconds(int seconds);

    const WidgetState& state() const { return state_; }
    // The card for the current state (null when idle).
    WidgetCard* currentCard() const { return current_; }
    // Cards still on their way out.
    int leavingCardCount() const;
    bool isAnimating() const;
    // What is opaque enough to show on a desktop without translucency, and what takes clicks.
    QRegion paintedRegion() const;
    QRegion interactiveRegion() const;

    QSize sizeHint() const override { return QSize(width, height); }

    static constexpr int width = 420;
    static constexpr int height = 380;
    static constexpr double framesPerSecond = 30;
    static ListeningCircle::Constants listeningConstants() { return {48, 20, 0.03, 0.35}; }
    static ProcessingCircle::Constants processingConstants() { return {48, 54}; }

signals:
    // The painted or interactive region may have changed (the panel reshapes the window).
    void regionsChanged();

private:
    WidgetCard* makeCard(const WidgetState& state);
    void frame();
    void paintAlongWithTheShape(const QRegion& dirty);
    void removeLeftCards();

    Actions actions_;
    WidgetState state_;
    double level_ = 0;
    int elapsedSeconds_ = 0;
    WidgetCard* current_ = nullptr;
    QList<QPointer<WidgetCard>> leaving_;
    motion::FrameTicker ticker_;
};
