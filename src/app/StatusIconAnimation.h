#pragma once

#include "app/WidgetState.h"
#include "platform/MainQueue.h"
#include "platform/WeakSelf.h"

#include <QImage>

#include <functional>
#include <memory>

// Animates the status icon while a session listens (a disc that follows the voice) or
// processes (a disc that pulses every 1.1 s), at 30 ticks a second on the main queue. A tick
// changes the picture only when the frame index changes. Main thread only.
class StatusIconAnimation {
public:
    struct Hooks {
        // The session's current state and level, read at every tick; empty when there is no
        // session controller.
        std::function<std::optional<WidgetState>()> currentState;
        std::function<double()> currentLevel;
        // False while there is no status item to draw on.
        std::function<bool()> hasStatusButton;
        std::function<void(const QImage&)> setButtonImage;
    };

    explicit StatusIconAnimation(Hooks hooks);
    ~StatusIconAnimation();

    static constexpr double tickInterval = 1.0 / 30.0;
    static constexpr double pulsePeriod = 1.1;

    // Starts the animation for listening and processing, stops it for every other state.
    void updateIconAnimation(const WidgetState& state);
    void startIconAnimation();
    void tickIconAnimation();
    void stopIconAnimation();
    // The next tick shows its frame even when the index is unchanged (the frames were drawn
    // again in another colour).
    void redrawIconFrame() { lastIconFrameIndex_ = -1; }

    bool isRunning() const { return iconAnimationTimer_ != nullptr; }
    double iconPhase() const { return iconPhase_; }
    int lastIconFrameIndex() const { return lastIconFrameIndex_; }

    // Frame 0 in silence (up to 0.03), frame 11 from 0.35 on.
    static int listeningFrameIndex(double level);
    // The pulse's frame at `phase` seconds of processing.
    static int processingFrameIndex(double phase);

private:
    Hooks hooks_;
    std::shared_ptr<platform::RepeatingTimer> iconAnimationTimer_;
    double iconPhase_ = 0;
    int lastIconFrameIndex_ = -1;
    platform::WeakSelf<StatusIconAnimation> self_{this};
};
