#pragma once

#include "platform/SpeechRecognizer.h"

#include <atomic>
#include <memory>

namespace platform {

class PocketSphinxDecoderPool;
class PocketSphinxRecognitionRequest;

// One recognition: a worker thread of its own (joined by cancelAndJoinAll) borrows a decoder, converts the request's audio
// to 16 kHz mono, decodes it, and posts partial results (whenever the hypothesis changes) and
// the final result (after endAudio) to the main queue. The main thread only starts and
// cancels it; the worker never waits for the main thread.
class PocketSphinxRecognitionTask : public SpeechRecognitionTask {
public:
    static std::shared_ptr<PocketSphinxRecognitionTask> start(std::shared_ptr<PocketSphinxDecoderPool> pool,
                                                              std::shared_ptr<PocketSphinxRecognitionRequest> request,
                                                              SpeechRecognitionResultHandler handler);
    // Dropping a task that still runs cancels it, so no worker outlives its purpose.
    ~PocketSphinxRecognitionTask() override;

    void cancel() override;

    // Cancels every task still running and waits for their workers to end, so none is left
    // posting to a main queue that is going away (quit, tests).
    static void cancelAndJoinAll();

private:
    struct State;
    explicit PocketSphinxRecognitionTask(std::shared_ptr<State> state);
    static void run(const std::shared_ptr<State>& state);
    static void cancel(State& state);

    std::shared_ptr<State> state_;
};

} // namespace platform
