/*
 * Feeds one sound at a time to the sink, padded with silence, and queues each finished sound's end
 * as a frame position. Each read first reports the ends that playback has passed.
 */
#include "platform/linux/sound/CueStreamDevice.h"

#include <algorithm>
#include <cstring>

namespace platform {

CueStreamDevice::CueStreamDevice(InFlight inFlight) : inFlight_(std::move(inFlight)) {}

void CueStreamDevice::play(AudioOutput::Samples samples, std::function<void()> playedBack)
{
    // Interrupting: the sound not yet handed to the sink is dropped.
    if (currentPlayedBack_)
        currentPlayedBack_();
    current_ = std::move(samples);
    position_ = 0;
    currentPlayedBack_ = std::move(playedBack);
    // An empty sound has no last sample to read, so its end is queued here, at the current
    // position.
    if (current_ && current_->empty()) {
        endings_.push_back({framesRead_, std::move(currentPlayedBack_)});
        currentPlayedBack_ = nullptr;
        current_.reset();
    }
}

void CueStreamDevice::dropAll()
{
    // Callbacks are moved out before any runs, so a sound started from one of them is not wiped.
    auto playing = std::move(currentPlayedBack_);
    currentPlayedBack_ = nullptr;
    current_.reset();
    auto endings = std::move(endings_);
    endings_.clear();
    if (playing)
        playing();
    for (auto& ending : endings)
        ending.playedBack();
}

void CueStreamDevice::reportPlayedBack()
{
    // With 4800 frames read and 1000 in flight, 3800 have played; an end at 4000 waits.
    const qint64 played = framesRead_ - inFlight_();
    while (!endings_.empty() && endings_.front().endFrame <= played) {
        auto playedBack = std::move(endings_.front().playedBack);
        endings_.pop_front();
        playedBack();
    }
}

qint64 CueStreamDevice::readData(char* data, qint64 maxSize)
{
    reportPlayedBack();
    const qint64 frames = maxSize / static_cast<qint64>(sizeof(float));
    auto* out = reinterpret_cast<float*>(data);
    qint64 filled = 0;
    if (current_) {
        const qint64 left = static_cast<qint64>(current_->size() - position_);
        const qint64 n = std::min(left, frames);
        std::memcpy(out, current_->data() + position_, static_cast<size_t>(n) * sizeof(float));
        position_ += static_cast<size_t>(n);
        filled = n;
        if (position_ == current_->size()) {
            // With 300 samples left and 480 frames asked for, the end lies 300 frames into this
            // read and 180 zeros follow.
            endings_.push_back({framesRead_ + filled, std::move(currentPlayedBack_)});
            currentPlayedBack_ = nullptr;
            current_.reset();
        }
    }
    std::fill(out + filled, out + frames, 0.0f);
    // Silence counts too, which keeps this position in step with the sink's.
    framesRead_ += frames;
    return frames * static_cast<qint64>(sizeof(float));
}

} // namespace platform
