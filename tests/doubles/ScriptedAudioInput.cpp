#include "doubles/ScriptedAudioInput.h"

ScriptedAudioInput::ScriptedAudioInput() : previous_(platform::ServiceSlot<platform::AudioInput>::tryGet())
{
    platform::installAudioInput(this);
}

ScriptedAudioInput::~ScriptedAudioInput() { platform::installAudioInput(previous_); }

bool ScriptedAudioInput::start(Tap tap, QString& error)
{
    std::lock_guard lock(mutex_);
    ++startCount_;
    if (!failure_.isEmpty()) {
        error = failure_;
        tap_ = nullptr;
        return false;
    }
    tap_ = std::move(tap);
    ++tapsInstalled_;
    return true;
}

void ScriptedAudioInput::stop()
{
    std::lock_guard lock(mutex_);
    tap_ = nullptr;
}

bool ScriptedAudioInput::deliver(const AudioBuffer& buffer)
{
    std::lock_guard lock(mutex_);
    if (!tap_)
        return false;
    tap_(buffer);
    return true;
}

bool ScriptedAudioInput::deliverConstant(float value, int frames, double sampleRate)
{
    std::vector<float> samples(static_cast<size_t>(frames), value);
    return deliver(AudioBuffer{samples.data(), frames, 1, sampleRate});
}

bool ScriptedAudioInput::hasTap() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(tap_);
}
