/*
 * Logs each sound with its callback and never plays it; the callback fires when the test reports
 * it, or when a new sound, a stop or a device change drops the latest sound.
 */
#include "doubles/ScriptedAudioOutput.h"

ScriptedAudioOutput::ScriptedAudioOutput() : previous_(platform::ServiceSlot<platform::AudioOutput>::tryGet())
{
    platform::installAudioOutput(this);
}

ScriptedAudioOutput::~ScriptedAudioOutput() { platform::installAudioOutput(previous_); }

bool ScriptedAudioOutput::start()
{
    ++startCount_;
    running_ = startSucceeds_;
    return running_;
}

void ScriptedAudioOutput::stop()
{
    ++stopCount_;
    running_ = false;
    dropPlaying();
}

void ScriptedAudioOutput::play(Samples samples, std::function<void()> playedBack)
{
    dropPlaying(); // interrupting
    played_.push_back({std::move(samples), std::move(playedBack)});
    playedFrames_ = 0;
}

void ScriptedAudioOutput::dropPlaying()
{
    if (!played_.empty())
        reportPlayedBack();
}

void ScriptedAudioOutput::reportPlayedBack(int index)
{
    if (played_.empty())
        return;
    auto& entry = played_.at(index < 0 ? played_.size() - 1 : static_cast<size_t>(index));
    // Moved out before the call: the callback then runs at most once, and it may call play(),
    // which can reallocate played_ and leave entry dangling.
    auto playedBack = std::move(entry.playedBack);
    entry.playedBack = nullptr;
    if (playedBack)
        playedBack();
}

void ScriptedAudioOutput::changeDevice()
{
    // Cleared first, so callbacks that ask isRunning() already see a closed stream.
    running_ = false;
    dropPlaying();
    if (handler_)
        handler_();
}
