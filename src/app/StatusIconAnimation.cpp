/*
 * Maps the session's state and level to a frame index and hands the matching picture to the status
 * button. A state change starts or stops one repeating timer; each tick then reads the state
 * afresh through the hooks, so listening and processing can alternate without a restart. The last
 * index shown is shared between ticks to skip repeated pictures, and -1 forces the next one out.
 */
#include "app/StatusIconAnimation.h"

#include "app/MenuBarIcon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

StatusIconAnimation::StatusIconAnimation(Hooks hooks) : hooks_(std::move(hooks)) {}

StatusIconAnimation::~StatusIconAnimation() { stopIconAnimation(); }

int StatusIconAnimation::listeningFrameIndex(double level)
{
    // Scales linearly over the 11 steps between 12 frames: 0.2 gives 6.29, so frame 6. Levels just
    // above 0.03 already round to frame 1.
    const double x = level > 0.03 ? std::min(level / 0.35, 1.0) * (MenuBarIcon::frameCount - 1) : 0.0;
    return static_cast<int>(std::lround(x));
}

int StatusIconAnimation::processingFrameIndex(double phase)
{
    // Shifts the sine from -1..1 to 0..1 before scaling: phase 0 gives 5.5, rounded to frame 6;
    // 0.275 s gives frame 11 and 0.825 s frame 0.
    const double x = (std::sin(2 * std::numbers::pi * phase / pulsePeriod) + 1) / 2 * (MenuBarIcon::frameCount - 1);
    return static_cast<int>(std::lround(x));
}

void StatusIconAnimation::updateIconAnimation(const WidgetState& state)
{
    if (state.isListening() || state.isProcessing())
        startIconAnimation();
    else
        stopIconAnimation();
}

void StatusIconAnimation::startIconAnimation()
{
    if (iconAnimationTimer_)
        return; // listening to processing keeps the running timer and its phase
    iconPhase_ = 0;
    lastIconFrameIndex_ = -1;
    iconAnimationTimer_ = platform::mainQueue().every(tickInterval, [weak = self_.weak()] {
        if (auto* self = weak.get())
            self->tickIconAnimation();
    });
}

void StatusIconAnimation::stopIconAnimation()
{
    if (iconAnimationTimer_)
        iconAnimationTimer_->invalidate();
    iconAnimationTimer_.reset();
    lastIconFrameIndex_ = -1;
}

void StatusIconAnimation::tickIconAnimation()
{
    const std::optional<WidgetState> state = hooks_.currentState ? hooks_.currentState() : std::nullopt;
    // The timer keeps running here, so drawing resumes by itself once a state and a button are
    // there.
    if (!state || !hooks_.hasStatusButton())
        return;

    const QList<QImage>* frames = nullptr;
    int index = 0;
    if (state->isListening()) {
        frames = &MenuBarIcon::listeningFrames();
        index = listeningFrameIndex(hooks_.currentLevel());
    } else if (state->isProcessing()) {
        frames = &MenuBarIcon::processingFrames();
        // Only processing ticks advance the phase, so time spent listening does not shift the
        // pulse.
        iconPhase_ += tickInterval;
        index = processingFrameIndex(iconPhase_);
    } else {
        stopIconAnimation();
        return;
    }

    // Must precede the clamp, whose upper bound would be -1, below its lower bound.
    if (frames->isEmpty())
        return;
    index = std::clamp(index, 0, static_cast<int>(frames->size()) - 1);
    if (index != lastIconFrameIndex_) {
        lastIconFrameIndex_ = index;
        hooks_.setButtonImage(frames->at(index));
    }
}
