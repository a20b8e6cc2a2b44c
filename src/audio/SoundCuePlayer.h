#pragma once

#include "platform/AudioOutput.h"
#include "platform/MainQueue.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Plays the start and stop chimes on an output stream of their own. The stream stays open
// for a whole dictation so the stop chime sounds without start-up delay, continues a chime
// after an output-device change, and closes 1.2 s after release(). Main thread only; create
// with std::make_shared (delayed work holds it weakly).
class SoundCuePlayer : public std::enable_shared_from_this<SoundCuePlayer> {
public:
    enum class Kind { start, stop };
    using Samples = platform::AudioOutput::Samples;

    static constexpr double idleShutdownDelay = 1.2;
    static constexpr double safetyMargin = 0.4;
    static constexpr double earlyCompletionTolerance = 0.03;
    static constexpr int minimumRemainderFrames = 442;

    SoundCuePlayer(platform::AudioOutput& output, std::function<bool()> soundEnabled);

    // Sets the stream up ahead of use without starting it.
    void prepare() { setUpIfNeeded(); }
    // Plays the cue and runs `done` once it has finished, or at once when nothing can play.
    void play(Kind kind, std::function<void()> done = {});
    // Keeps the stream running until release().
    void holdOpen();
    // Closes the stream idleShutdownDelay from now unless held open again before.
    void release();

    bool wantsRunning() const { return wantsRunning_; }
    bool isSetUp() const { return isSetUp_; }
    bool isPlayingCue() const { return current_.has_value(); }

private:
    struct Current {
        Samples buffer;
        double startedAt = 0;
        std::function<void()> done;
    };
    struct Remainder {
        Samples remainder; // kept so its address stays unique while it is known here
        Samples cue;
    };

    void setUpIfNeeded();
    void startEngineIfNeeded();
    void schedule(const Samples& buffer);
    void finishCurrent(const std::vector<float>* buffer);
    void resumeCurrent();
    bool belongsToCurrent(const std::vector<float>* buffer) const;
    void complete();

    platform::AudioOutput& output_;
    std::function<bool()> soundEnabled_;
    Samples startBuffer_;
    Samples stopBuffer_;
    std::optional<Current> current_;
    std::map<const std::vector<float>*, Remainder> remainderOf_;
    // The buffer last handed to the output and the cue frame it begins at: what the output
    // reports as played of it places the cue's position after a device change, and reports of
    // buffers handed over before it (cut off by a device change) are stale.
    const std::vector<float>* lastScheduled_ = nullptr;
    long long lastScheduledOffset_ = 0;
    std::shared_ptr<platform::WorkItem> idleStop_;
    bool wantsRunning_ = false;
    bool isSetUp_ = false;
};
