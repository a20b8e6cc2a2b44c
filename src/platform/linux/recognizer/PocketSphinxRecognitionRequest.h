#pragma once

#include "platform/SpeechRecognizer.h"
#include "platform/linux/recognizer/AudioChunkRing.h"

#include <atomic>
#include <cstdint>

namespace platform {

// The hand-over point between the audio thread and a recognition task's worker thread: a ring
// made when the request is, so the audio thread only copies samples in and signals, with no
// lock and no allocation. One thread appends at a time; the worker reads.
class PocketSphinxRecognitionRequest : public SpeechAudioBufferRecognitionRequest {
public:
    using Chunk = AudioChunkRing::Chunk;

    // Room for about 11 s of 48 kHz stereo (22 s of mono) that the worker has not read yet: it
    // reads all the time, also while it waits for the decoder, so the ring only has to cover
    // a worker that is held up for a moment.
    static constexpr size_t sampleCapacity = 1 << 20;
    static constexpr size_t chunkCapacity = 2048;

    explicit PocketSphinxRecognitionRequest(bool shouldReportPartialResults);

    void appendAudio(const AudioBuffer& buffer) override;
    void endAudio() override;

    bool shouldReportPartialResults() const { return reportPartials_; }

    // Worker side. Returns once audio is waiting, the audio has ended or close() was called.
    void waitForAudio() const;
    // Hands the waiting buffers to `consume`, oldest first; returns how many.
    template <class Consume>
    size_t takeAudio(Consume&& consume)
    {
        return ring_.popAll(consume);
    }
    bool hasEnded() const { return ended_.load(std::memory_order_acquire); }
    bool isClosed() const { return closed_.load(std::memory_order_acquire); }
    // No task reads this request any more (cancelled, failed or finished): a waiting worker
    // returns and later audio is not kept. The ring's size is fixed, so a recording that goes
    // on (after a give-up, say) holds no more than it.
    void close();
    // Buffers waiting for the worker.
    bool hasQueuedAudio() const { return !ring_.empty(); }
    // Buffers lost because the worker was too far behind.
    uint64_t droppedBuffers() const { return ring_.dropped(); }

private:
    void signal();

    const bool reportPartials_;
    AudioChunkRing ring_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> closed_{false};
    // Bumped at every change the worker waits for; it sleeps on the value (a futex, no lock).
    mutable std::atomic<uint32_t> changes_{0};
};

} // namespace platform
