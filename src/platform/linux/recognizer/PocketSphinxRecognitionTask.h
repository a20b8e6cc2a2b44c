#pragma once

#include "platform/SpeechRecognizer.h"

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class PocketSphinxRecognitionRequest;
class PocketSphinxSharedDecoder;
class PocketSphinxWorkers;

// One recognition: a worker thread of its own (among `workers`) borrows the recogniser's
// decoder, converts the request's audio to 16 kHz mono and decodes it. At every pause in the
// speech it ends the decoder's utterance, so that utterance's final pass runs while the user
// goes on speaking, and starts the next one; when the audio ends only the utterance since the
// last pause is left to finish. It posts partial results (the finished utterances and the
// current one's first-pass text, whenever that changes) and then the final result to the
// main queue. The main thread only starts and cancels it and asks to hear when it has caught
// up with the audio; the worker never waits for the main thread.
class PocketSphinxRecognitionTask : public SpeechRecognitionTask {
public:
    static std::shared_ptr<PocketSphinxRecognitionTask> start(PocketSphinxWorkers& workers,
                                                              std::shared_ptr<PocketSphinxSharedDecoder> decoder,
                                                              std::shared_ptr<PocketSphinxRecognitionRequest> request,
                                                              SpeechRecognitionResultHandler handler);
    // Dropping a task that still runs cancels it, so no worker outlives its purpose.
    ~PocketSphinxRecognitionTask() override;

    void cancel() override;
    // Caught up: the decoder is lent to this task and every buffer handed over so far is
    // decoded, or the worker has ended.
    void whenCaughtUp(std::function<void()> caughtUp) override;

    // How many utterances the worker has ended at pauses so far.
    int pausesHeard() const;

private:
    struct State;
    explicit PocketSphinxRecognitionTask(std::shared_ptr<State> state);
    static void run(const std::shared_ptr<State>& state);
    static void cancel(State& state);

    std::shared_ptr<State> state_;
};

} // namespace platform
