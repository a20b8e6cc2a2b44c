#include "audio/SoundCuePlayer.h"

#include "audio/CueTones.h"

#include <algorithm>
#include <cmath>

SoundCuePlayer::SoundCuePlayer(platform::AudioOutput& output, std::function<bool()> soundEnabled)
    : output_(output), soundEnabled_(std::move(soundEnabled)),
      startBuffer_(CueTones::makeBuffer({std::begin(CueTones::startFrequencies), std::end(CueTones::startFrequencies)})),
      stopBuffer_(CueTones::makeBuffer({std::begin(CueTones::stopFrequencies), std::end(CueTones::stopFrequencies)}))
{
}

void SoundCuePlayer::setUpIfNeeded()
{
    if (isSetUp_)
        return;
    isSetUp_ = true;
    std::weak_ptr<SoundCuePlayer> weak = weak_from_this();
    output_.setConfigurationChangeHandler([weak] {
        auto self = weak.lock();
        if (!self || !self->wantsRunning_)
            return;
        self->startEngineIfNeeded();
        self->resumeCurrent();
    });
}

void SoundCuePlayer::startEngineIfNeeded()
{
    // A failed start leaves the stream closed; play() then skips the cue.
    if (!output_.isRunning())
        output_.start();
}

void SoundCuePlayer::holdOpen()
{
    if (!soundEnabled_())
        return;
    if (idleStop_) {
        idleStop_->cancel();
        idleStop_.reset();
    }
    wantsRunning_ = true;
    setUpIfNeeded();
    startEngineIfNeeded();
}

void SoundCuePlayer::release()
{
    if (idleStop_)
        idleStop_->cancel();
    std::weak_ptr<SoundCuePlayer> weak = weak_from_this();
    idleStop_ = platform::mainQueue().after(idleShutdownDelay, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->wantsRunning_ = false;
        self->output_.stop();
    });
}

void SoundCuePlayer::play(Kind kind, std::function<void()> done)
{
    auto runDone = [&done] {
        if (done)
            done();
    };
    if (!soundEnabled_()) {
        runDone();
        return;
    }
    const Samples buffer = kind == Kind::start ? startBuffer_ : stopBuffer_;
    if (!buffer) {
        runDone();
        return;
    }
    holdOpen();
    if (!output_.isRunning()) {
        runDone();
        return;
    }
    // A cue still playing is replaced; its completion is dropped with it.
    current_ = Current{buffer, platform::mainQueue().now(), std::move(done)};
    lastScheduledOffset_ = 0;
    schedule(buffer);
}

void SoundCuePlayer::schedule(const Samples& buffer)
{
    std::weak_ptr<SoundCuePlayer> weak = weak_from_this();
    const std::vector<float>* identity = buffer.get();
    lastScheduled_ = identity;
    output_.play(buffer, [weak, identity] {
        // An output torn down at quit drops what it still plays after the main queue is gone;
        // nobody waits for the cue then.
        platform::MainQueue* queue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        if (!queue)
            return;
        queue->post([weak, identity] {
            if (auto self = weak.lock())
                self->finishCurrent(identity);
        });
    });
    // The played-back report may never come (device lost, server gone): finish anyway.
    const double seconds = static_cast<double>(buffer->size()) / CueTones::sampleRate + safetyMargin;
    platform::mainQueue().after(seconds, [weak, identity] {
        auto self = weak.lock();
        if (self && self->current_ && self->belongsToCurrent(identity))
            self->complete();
    });
}

bool SoundCuePlayer::belongsToCurrent(const std::vector<float>* buffer) const
{
    if (!current_)
        return false;
    if (current_->buffer.get() == buffer)
        return true;
    auto it = remainderOf_.find(buffer);
    return it != remainderOf_.end() && it->second.cue == current_->buffer;
}

void SoundCuePlayer::complete()
{
    auto done = std::move(current_->done);
    current_.reset();
    remainderOf_.clear();
    if (done)
        done();
}

void SoundCuePlayer::finishCurrent(const std::vector<float>* buffer)
{
    // A part cut off by a device change reports when it is dropped; its remainder finishes.
    if (!belongsToCurrent(buffer) || buffer != lastScheduled_)
        return;
    const double cueSeconds = static_cast<double>(current_->buffer->size()) / CueTones::sampleRate;
    // Reported before the cue could have sounded in full (interrupted by a device change):
    // the resumed remainder or the safety net finishes it.
    if (platform::mainQueue().now() - current_->startedAt < cueSeconds - earlyCompletionTolerance)
        return;
    complete();
}

void SoundCuePlayer::resumeCurrent()
{
    if (!current_)
        return;
    const auto& cue = *current_->buffer;
    const auto length = static_cast<long long>(cue.size());
    // What the output really played of the part last handed to it, not the time since the cue
    // began: the device's queue and the frames it dropped did not sound.
    const long long played =
        std::clamp(lastScheduledOffset_ + static_cast<long long>(output_.playedFrames()), lastScheduledOffset_, length);
    const long long remaining = length - played;
    if (remaining >= minimumRemainderFrames) {
        auto remainder = std::make_shared<const std::vector<float>>(cue.begin() + played, cue.end());
        remainderOf_[remainder.get()] = Remainder{remainder, current_->buffer};
        lastScheduledOffset_ = played;
        schedule(remainder);
        return;
    }
    lastScheduled_ = current_->buffer.get();
    finishCurrent(current_->buffer.get());
}
