#include "platform/linux/recognizer/PocketSphinxRecognitionTask.h"

#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"
#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"
#include "platform/linux/recognizer/PocketSphinxUtterance.h"
#include "platform/linux/recognizer/PocketSphinxWorkers.h"
#include "platform/linux/sound/SoxrMonoResampler.h"

#include <pocketsphinx.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {
using namespace std::chrono_literals;

constexpr double kDecoderRate = 16000.0;
// PocketSphinx has nothing new to say during silence. So that "no new result" keeps meaning
// "the recogniser is stuck" to its listener, the current hypothesis is repeated after every
// second of decoded audio without a change.
constexpr size_t kSamplesBetweenReports = static_cast<size_t>(kDecoderRate);
// Audio goes to the decoder in pieces of 50 ms, so a pause is noticed (and its utterance
// ended) within that much of the detector's own delay.
constexpr size_t kSamplesPerPiece = static_cast<size_t>(kDecoderRate / 20);
// While a backlog is decoded (after waiting for the decoder, say), the ring is emptied and the
// text so far reported every half second of decoded audio.
constexpr size_t kSamplesBetweenRingReads = static_cast<size_t>(kDecoderRate / 2);
// How long the worker waits for the decoder before it empties the ring again.
constexpr auto kBorrowPatience = 50ms;

void appendWords(std::string& text, const char* words)
{
    if (!words)
        return;
    const std::string piece = QString::fromUtf8(words).trimmed().toStdString();
    if (piece.empty())
        return;
    if (!text.empty())
        text += ' ';
    text += piece;
}

std::string joined(const std::string& finished, const char* current)
{
    std::string text = finished;
    appendWords(text, current);
    return text;
}
} // namespace

struct PocketSphinxRecognitionTask::State {
    std::shared_ptr<PocketSphinxSharedDecoder> decoder;
    std::shared_ptr<PocketSphinxRecognitionRequest> request;
    SpeechRecognitionResultHandler handler;
    std::atomic<bool> cancelled{false};
    std::atomic<int> pauses{0};
    // Set by the worker while it has the decoder and nothing read is left undecoded.
    std::atomic<bool> caughtUp{false};
    // The worker has ended (or never ran): there is nothing more to catch up on.
    std::atomic<bool> finished{false};
    // The main thread waits to hear of the next catch-up; whoever clears it runs the action.
    std::atomic<bool> caughtUpWaited{false};
    std::function<void()> caughtUpAction; // main thread only

    // Once the audio has ended, only the end of the worker (its final pass done) counts.
    bool hasCaughtUp() const
    {
        return finished.load() || (caughtUp.load() && !request->hasQueuedAudio() && !request->hasEnded());
    }

    // Worker side: tells a waiting main thread. Nothing reaches the main queue after a cancel.
    void markCaughtUp(const std::shared_ptr<State>& self)
    {
        caughtUp.store(true);
        if (!caughtUpWaited.exchange(false) || cancelled.load())
            return;
        if (MainQueue* queue = ServiceSlot<MainQueue>::tryGet())
            queue->post([self] { self->runCaughtUpAction(); });
    }
    void runCaughtUpAction()
    {
        if (std::function<void()> action = std::exchange(caughtUpAction, nullptr))
            action();
    }

    // Hands a report to the main thread, where it is dropped if the task was cancelled in the
    // meantime: after cancel() returns, the handler hears nothing more. A cancelled worker
    // does not touch the main queue at all.
    void report(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error,
                const std::shared_ptr<State>& self)
    {
        if (cancelled.load())
            return;
        MainQueue* queue = ServiceSlot<MainQueue>::tryGet();
        if (!queue)
            return;
        queue->post([self, result = std::move(result), error = std::move(error)] {
            if (!self->cancelled.load())
                self->handler(result, error);
        });
    }
};

std::shared_ptr<PocketSphinxRecognitionTask>
PocketSphinxRecognitionTask::start(PocketSphinxWorkers& workers, std::shared_ptr<PocketSphinxSharedDecoder> decoder,
                                   std::shared_ptr<PocketSphinxRecognitionRequest> request,
                                   SpeechRecognitionResultHandler handler)
{
    auto state = std::make_shared<State>();
    state->decoder = std::move(decoder);
    state->request = std::move(request);
    state->handler = std::move(handler);
    std::shared_ptr<PocketSphinxRecognitionTask> task(new PocketSphinxRecognitionTask(state));
    if (!state->decoder || !state->request) {
        state->finished = true;
        if (state->request)
            state->request->close();
        state->report(std::nullopt,
                      SpeechRecognitionError{QStringLiteral("The request does not belong to this recognizer.")}, state);
        return task;
    }
    // The worker owns what it uses through `state`, and ends by itself after the final result
    // or soon after a cancel.
    std::weak_ptr<State> weak = state;
    workers.start([state] { run(state); },
                  [weak] {
                      if (auto running = weak.lock())
                          cancel(*running);
                  });
    return task;
}

PocketSphinxRecognitionTask::PocketSphinxRecognitionTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

PocketSphinxRecognitionTask::~PocketSphinxRecognitionTask() { cancel(); }

void PocketSphinxRecognitionTask::cancel() { cancel(*state_); }

int PocketSphinxRecognitionTask::pausesHeard() const { return state_->pauses.load(); }

void PocketSphinxRecognitionTask::whenCaughtUp(std::function<void()> caughtUp)
{
    State& state = *state_;
    if (state.cancelled.load() || state.finished.load()) {
        caughtUp();
        return;
    }
    state.caughtUpAction = std::move(caughtUp);
    state.caughtUpWaited.store(true);
    // The worker may have caught up before it could see the wait: then the action runs here.
    if (state.hasCaughtUp() && state.caughtUpWaited.exchange(false))
        state.runCaughtUpAction();
}

void PocketSphinxRecognitionTask::cancel(State& state)
{
    if (state.cancelled.exchange(true))
        return;
    if (state.request)
        state.request->close();
}

void PocketSphinxRecognitionTask::run(const std::shared_ptr<State>& state)
{
    PocketSphinxSharedDecoder& shared = *state->decoder;
    PocketSphinxRecognitionRequest& request = *state->request;
    const QString locale = shared.model().localeIdentifier;
    // However the worker ends, nothing reads the request after it, and a main thread waiting
    // for it to catch up hears that it is done.
    struct Finish {
        const std::shared_ptr<State>& state;
        ~Finish()
        {
            state->request->close();
            state->finished.store(true);
            state->markCaughtUp(state);
        }
    } finish{state};

    SoxrMonoResampler resampler(kDecoderRate);
    // Converted audio not yet decoded, from `decodedUpTo` on.
    std::vector<int16_t> pending;
    pending.reserve(static_cast<size_t>(kDecoderRate));
    size_t decodedUpTo = 0;
    std::optional<SpeechRecognitionError> failure;
    const auto readRing = [&] {
        request.takeAudio([&](const PocketSphinxRecognitionRequest::Chunk& chunk) {
            if (!failure && !resampler.process(chunk.samples, chunk.frames, chunk.channels, chunk.sampleRate, pending))
                failure = SpeechRecognitionError{resampler.lastError()};
        });
    };

    // The decoder may be loading or still lent to a segment that winds down; the ring is
    // read meanwhile, so no audio is lost while this task waits.
    ps_decoder_t* decoder = nullptr;
    while (!decoder) {
        if (state->cancelled.load())
            return;
        readRing();
        if (failure) {
            state->report(std::nullopt, failure, state);
            return;
        }
        const PocketSphinxSharedDecoder::Loan loan = shared.borrow(kBorrowPatience);
        if (loan.outcome == PocketSphinxSharedDecoder::Outcome::failed) {
            state->report(std::nullopt, SpeechRecognitionError{"The speech model for " + locale + " could not be loaded."},
                          state);
            return;
        }
        decoder = loan.decoder;
    }
    PocketSphinxUtterance utterance(shared, decoder);
    if (!utterance.begin()) {
        state->report(std::nullopt, SpeechRecognitionError{QStringLiteral("The speech decoder could not start.")}, state);
        return;
    }

    std::string finishedText; // the utterances ended at pauses, joined
    bool inSpeech = false;
    std::string lastReported;
    size_t samplesSinceReport = 0;
    const auto reportPartial = [&] {
        if (!request.shouldReportPartialResults())
            return;
        const std::string text = joined(finishedText, utterance.hypothesis());
        if (text != lastReported || samplesSinceReport >= kSamplesBetweenReports) {
            lastReported = text;
            samplesSinceReport = 0;
            state->report(SpeechRecognitionResult{QString::fromStdString(text), false}, std::nullopt, state);
        }
    };
    // Whole pieces only, the rest once the audio has ended: the decoder then sees the same
    // pieces however the audio arrived, so a busy machine's late, bunched-up buffers decode to
    // the same words as the recording decoded at once.
    const auto decodePending = [&](bool toTheEnd) {
        size_t sinceRingRead = 0;
        while (!state->cancelled.load()) {
            const size_t left = pending.size() - decodedUpTo;
            if (left == 0 || (left < kSamplesPerPiece && !toTheEnd))
                break;
            const size_t count = std::min(kSamplesPerPiece, left);
            if (!utterance.process(pending.data() + decodedUpTo, count)) {
                failure = SpeechRecognitionError{QStringLiteral("The speech decoder failed on the audio.")};
                return;
            }
            decodedUpTo += count;
            samplesSinceReport += count;
            sinceRingRead += count;
            if (utterance.inSpeech()) {
                inSpeech = true;
            } else if (inSpeech) {
                // A pause: this utterance is complete; its final pass runs now, not at the stop.
                inSpeech = false;
                appendWords(finishedText, utterance.end());
                state->pauses.fetch_add(1);
                if (!utterance.begin()) {
                    failure = SpeechRecognitionError{QStringLiteral("The speech decoder could not start.")};
                    return;
                }
            }
            if (sinceRingRead >= kSamplesBetweenRingReads) {
                // A backlog is under way: its text so far is news too, and the ring needs room.
                sinceRingRead = 0;
                reportPartial();
                readRing(); // `pending` may grow; positions in it stay valid
                if (failure)
                    return;
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(decodedUpTo));
        decodedUpTo = 0;
    };

    bool ended = false;
    while (!state->cancelled.load() && !request.isClosed()) {
        // Read before the ring: every buffer appended before the end is in it by then.
        ended = request.hasEnded();
        readRing();
        if (!failure && ended)
            resampler.flush(pending);
        if (!failure)
            decodePending(ended);
        if (failure || ended || state->cancelled.load())
            break;
        reportPartial();
        state->markCaughtUp(state);
        request.waitForAudio();
        state->caughtUp.store(false);
    }

    if (failure) {
        state->report(std::nullopt, failure, state);
    } else if (ended && !state->cancelled.load()) {
        // Only the utterance since the last pause is left for its final pass. A waiting stop
        // hears of the catch-up only after it (when the worker ends): on a busy machine the
        // pass may take longer than the stop's short wait for the final text, and its words
        // must not be cut off.
        const std::string text = joined(finishedText, utterance.end());
        state->report(SpeechRecognitionResult{QString::fromStdString(text), true}, std::nullopt, state);
        // After the text, so the file's write costs the user nothing.
        shared.keepMeasuredMean();
    }
}

} // namespace platform
