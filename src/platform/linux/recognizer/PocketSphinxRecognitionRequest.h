#pragma once

#include "platform/SpeechRecognizer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

// The hand-over point between the audio thread and a recognition task's worker thread. The
// audio thread only copies samples into a recycled buffer and queues it; the lock guards
// nothing but the queue itself, never decoding or resampling.
class PocketSphinxRecognitionRequest : public SpeechAudioBufferRecognitionRequest {
public:
    struct Chunk {
        std::vector<float> samples; // interleaved, frames * channels
        int frames = 0;
        int channels = 0;
        double sampleRate = 0;
    };

    explicit PocketSphinxRecognitionRequest(bool shouldReportPartialResults);

    void appendAudio(const AudioBuffer& buffer) override;
    void endAudio() override;

    bool shouldReportPartialResults() const { return reportPartials_; }

    // Worker side. Waits until audio is queued, the audio has ended or close() is called, then
    // moves the queued chunks into `chunks` (which should be empty). Returns whether endAudio()
    // has been called.
    bool waitForAudio(std::vector<Chunk>& chunks);
    // Gives processed chunks' buffers back for reuse by the audio thread; clears `chunks`.
    void recycle(std::vector<Chunk>& chunks);
    // No task reads this request any more (cancelled, failed or finished): a waiting worker
    // returns, queued audio is dropped and later audio is not kept, so a recording that goes
    // on (after a give-up, say) does not pile up here.
    void close();
    // Chunks waiting for the worker.
    size_t queuedChunks() const;

private:
    const bool reportPartials_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Chunk> queued_;
    std::vector<std::vector<float>> spare_;
    bool ended_ = false;
    bool closed_ = false;
};

} // namespace platform
