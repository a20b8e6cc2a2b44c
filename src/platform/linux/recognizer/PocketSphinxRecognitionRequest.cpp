#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"

#include <algorithm>

namespace platform {

namespace {
// Enough for a couple of seconds of 1024-frame buffers before the queue itself has to grow.
constexpr size_t kQueueReserve = 128;
// Buffers made ahead (here, on the main thread) so that the audio thread does not allocate
// while the worker keeps up: 1024 stereo frames each.
constexpr size_t kSpareBuffers = 16;
constexpr size_t kSpareBufferSamples = 1024 * 2;
} // namespace

PocketSphinxRecognitionRequest::PocketSphinxRecognitionRequest(bool shouldReportPartialResults)
    : reportPartials_(shouldReportPartialResults)
{
    queued_.reserve(kQueueReserve);
    spare_.reserve(kQueueReserve);
    for (size_t i = 0; i < kSpareBuffers; ++i) {
        spare_.emplace_back();
        spare_.back().reserve(kSpareBufferSamples);
    }
}

void PocketSphinxRecognitionRequest::appendAudio(const AudioBuffer& buffer)
{
    if (!buffer.samples || buffer.frameCount <= 0 || buffer.channelCount <= 0)
        return;
    const size_t count = static_cast<size_t>(buffer.frameCount) * static_cast<size_t>(buffer.channelCount);

    Chunk chunk;
    {
        std::lock_guard lock(mutex_);
        if (ended_ || closed_)
            return;
        if (!spare_.empty()) {
            chunk.samples = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // The copy happens outside the lock; a recycled buffer already has the capacity.
    chunk.samples.assign(buffer.samples, buffer.samples + count);
    chunk.frames = buffer.frameCount;
    chunk.channels = buffer.channelCount;
    chunk.sampleRate = buffer.sampleRate;
    {
        std::lock_guard lock(mutex_);
        if (ended_ || closed_)
            return;
        queued_.push_back(std::move(chunk));
    }
    changed_.notify_one();
}

void PocketSphinxRecognitionRequest::endAudio()
{
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_one();
}

bool PocketSphinxRecognitionRequest::waitForAudio(std::vector<Chunk>& chunks)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queued_.empty() || ended_ || closed_; });
    chunks.swap(queued_);
    return ended_;
}

void PocketSphinxRecognitionRequest::recycle(std::vector<Chunk>& chunks)
{
    std::lock_guard lock(mutex_);
    for (Chunk& chunk : chunks) {
        if (spare_.size() < kQueueReserve)
            spare_.push_back(std::move(chunk.samples));
    }
    chunks.clear();
}

void PocketSphinxRecognitionRequest::close()
{
    std::vector<Chunk> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queued_);
    }
    changed_.notify_all();
}

size_t PocketSphinxRecognitionRequest::queuedChunks() const
{
    std::lock_guard lock(mutex_);
    return queued_.size();
}

} // namespace platform
