/*
 * Feeds scripted buffers either straight to the installed tap or, when opened ahead without one,
 * into a list that the next successful start() replays. One mutex guards the tap, the loss handler
 * and that list. The tap runs with the mutex held, so it must not call back into this object, and
 * once stop() returns no tap call is still running.
 */
#include "doubles/ScriptedAudioInput.h"

ScriptedAudioInput::ScriptedAudioInput() : previous_(platform::ServiceSlot<platform::AudioInput>::tryGet())
{
    platform::installAudioInput(this);
}

ScriptedAudioInput::~ScriptedAudioInput() { platform::installAudioInput(previous_); }

bool ScriptedAudioInput::start(Tap tap, LossHandler lost, platform::AudioInputError& error)
{
    std::lock_guard lock(mutex_);
    ++startCount_;
    // A failed start also ends the opened-ahead state and discards what it had kept.
    if (!failure_.isEmpty()) {
        error = {failureCause_, failure_};
        tap_ = nullptr;
        lost_ = nullptr;
        openAhead_ = false;
        preRoll_.clear();
        return false;
    }
    tap_ = std::move(tap);
    lost_ = std::move(lost);
    ++tapsInstalled_;
    // Replayed under the lock, so the kept audio reaches the tap before any newly delivered
    // buffer.
    for (const Held& held : preRoll_)
        tap_(AudioBuffer{held.samples.data(), held.frames, held.channels, held.sampleRate});
    preRoll_.clear();
    openAhead_ = false;
    return true;
}

void ScriptedAudioInput::stop()
{
    std::lock_guard lock(mutex_);
    tap_ = nullptr;
    lost_ = nullptr;
    openAhead_ = false;
    preRoll_.clear();
}

bool ScriptedAudioInput::openAhead()
{
    std::lock_guard lock(mutex_);
    ++openAheadCount_;
    if (!failure_.isEmpty())
        return false;
    // During a recording this succeeds but changes nothing, as the input is already open.
    if (!tap_)
        openAhead_ = true;
    return true;
}

bool ScriptedAudioInput::deliver(const AudioBuffer& buffer)
{
    std::lock_guard lock(mutex_);
    if (tap_) {
        tap_(buffer);
        return true;
    }
    if (!openAhead_)
        return false;
    // One value per channel and frame: 480 stereo frames are 960 floats. They are copied because
    // the caller's memory, such as the local vector in deliverConstant(), may be gone by the next
    // start.
    const size_t values = static_cast<size_t>(buffer.frameCount) * static_cast<size_t>(buffer.channelCount);
    preRoll_.push_back(Held{std::vector<float>(buffer.samples, buffer.samples + values), buffer.frameCount,
                            buffer.channelCount, buffer.sampleRate});
    double kept = 0;
    for (const Held& held : preRoll_)
        kept += held.frames / held.sampleRate;
    // If preRollSeconds were 1, a fifth buffer of 0.25 s would make 1.25 - 0.25 >= 1 and push out
    // the oldest, leaving four.
    if (kept - buffer.frameCount / buffer.sampleRate >= preRollSeconds)
        preRoll_.erase(preRoll_.begin());
    return true;
}

bool ScriptedAudioInput::deliverConstant(float value, int frames, double sampleRate)
{
    std::vector<float> samples(static_cast<size_t>(frames), value);
    return deliver(AudioBuffer{samples.data(), frames, 1, sampleRate});
}

void ScriptedAudioInput::loseMicrophone(platform::AudioInputLoss loss)
{
    LossHandler lost;
    {
        std::lock_guard lock(mutex_);
        lost = std::move(lost_);
        lost_ = nullptr;
        tap_ = nullptr;
    }
    if (lost)
        lost(loss);
}

bool ScriptedAudioInput::hasTap() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(tap_);
}

bool ScriptedAudioInput::isOpenAhead() const
{
    std::lock_guard lock(mutex_);
    return openAhead_;
}
