/*
 * Passes audio to a waiting worker through a ring, and wakes it with a counter that changes at
 * each stored buffer, at the end and at a close.
 */
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"

namespace platform {

PocketSphinxRecognitionRequest::PocketSphinxRecognitionRequest(bool shouldReportPartialResults)
    : reportPartials_(shouldReportPartialResults), ring_(sampleCapacity, chunkCapacity)
{
}

void PocketSphinxRecognitionRequest::appendAudio(const AudioBuffer& buffer)
{
    if (!buffer.samples || buffer.frameCount <= 0 || buffer.channelCount <= 0)
        return;
    if (ended_.load(std::memory_order_acquire) || closed_.load(std::memory_order_acquire))
        return;
    // Wakes the worker only when the ring took the buffer.
    if (ring_.push(buffer.samples, buffer.frameCount, buffer.channelCount, buffer.sampleRate))
        signal();
}

void PocketSphinxRecognitionRequest::endAudio()
{
    ended_.store(true, std::memory_order_release);
    signal();
}

void PocketSphinxRecognitionRequest::close()
{
    closed_.store(true, std::memory_order_release);
    signal();
}

void PocketSphinxRecognitionRequest::signal()
{
    changes_.fetch_add(1, std::memory_order_release);
    changes_.notify_one();
}

void PocketSphinxRecognitionRequest::waitForAudio() const
{
    for (;;) {
        // The counter must be read before the conditions are tested. A change after the test then
        // makes its value differ from `seen`, and wait() returns at once instead of sleeping
        // through it.
        const uint32_t seen = changes_.load(std::memory_order_acquire);
        if (!ring_.empty() || hasEnded() || isClosed())
            return;
        changes_.wait(seen, std::memory_order_acquire);
    }
}

} // namespace platform
