#pragma once

#include "platform/linux/recognizer/PocketSphinxModels.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

struct ps_decoder_s;

namespace platform {

// The decoders of one model. A PocketSphinx decoder is not thread-safe and holds one
// utterance at a time, so each recognition task borrows one for its whole run. Decoders are
// kept for reuse because loading a model takes a while; when a task needs one while the
// others are still busy (a cancelled segment winding down as the next one starts), a fresh
// one is loaded for it instead of making the new segment wait.
// acquire() and preload() load models and are meant for worker threads.
class PocketSphinxDecoderPool {
public:
    explicit PocketSphinxDecoderPool(PocketSphinxModel model);
    ~PocketSphinxDecoderPool();
    PocketSphinxDecoderPool(const PocketSphinxDecoderPool&) = delete;
    PocketSphinxDecoderPool& operator=(const PocketSphinxDecoderPool&) = delete;

    // An idle decoder, the one being preloaded once it is ready, or a freshly loaded one; null
    // when the model cannot be loaded.
    ps_decoder_s* acquire();
    // Returns a decoder that is not inside an utterance.
    void release(ps_decoder_s* decoder);
    // Loads one decoder ahead of the first task, unless one is idle or loading already.
    void preload();
    // The main queue's time of the latest failed load, when the latest load failed.
    std::optional<double> lastFailureTime() const;

    const PocketSphinxModel& model() const { return model_; }

private:
    ps_decoder_s* load();
    void noteLoad(bool succeeded);

    const PocketSphinxModel model_;
    mutable std::mutex mutex_;
    std::condition_variable loaded_;
    std::vector<ps_decoder_s*> idle_;
    int preloading_ = 0;
    std::optional<double> failedAt_;
};

} // namespace platform
