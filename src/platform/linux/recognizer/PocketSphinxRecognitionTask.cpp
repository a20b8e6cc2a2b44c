#include "platform/linux/recognizer/PocketSphinxRecognitionTask.h"

#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxDecoderPool.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"
#include "platform/linux/sound/SoxrMonoResampler.h"

#include <pocketsphinx.h>

#include <list>
#include <mutex>
#include <thread>

namespace platform {

namespace {
constexpr double kDecoderRate = 16000.0;
// PocketSphinx has nothing new to say during silence. So that "no new result" keeps meaning
// "the recogniser is stuck" to its listener, the current hypothesis is repeated after every
// second of decoded audio without a change.
constexpr size_t kSamplesBetweenReports = static_cast<size_t>(kDecoderRate);

// The workers the tasks started. Finished ones are joined when the next task starts; the rest
// at quit.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
    std::function<void()> cancel;
};

struct Workers {
    std::mutex mutex;
    std::list<Worker> list;
    // A process that never called cancelAndJoinAll leaves its last workers to the exit.
    ~Workers()
    {
        for (Worker& worker : list)
            worker.thread.detach();
    }
};

Workers& workers()
{
    static Workers instance;
    return instance;
}

void joinFinished(std::list<Worker>& list)
{
    for (auto it = list.begin(); it != list.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}
} // namespace

struct PocketSphinxRecognitionTask::State {
    std::shared_ptr<PocketSphinxDecoderPool> pool;
    std::shared_ptr<PocketSphinxRecognitionRequest> request;
    SpeechRecognitionResultHandler handler;
    std::atomic<bool> cancelled{false};

    // Hands a report to the main thread, where it is dropped if the task was cancelled in the
    // meantime: after cancel() returns, the handler hears nothing more.
    void report(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error,
                const std::shared_ptr<State>& self)
    {
        // At quit the main queue may be gone before a worker winds down; nobody listens then.
        MainQueue* queue = ServiceSlot<MainQueue>::tryGet();
        if (!queue)
            return;
        queue->post([self, result = std::move(result), error = std::move(error)] {
            if (!self->cancelled.load())
                self->handler(result, error);
        });
    }
};

std::shared_ptr<PocketSphinxRecognitionTask> PocketSphinxRecognitionTask::start(
    std::shared_ptr<PocketSphinxDecoderPool> pool, std::shared_ptr<PocketSphinxRecognitionRequest> request,
    SpeechRecognitionResultHandler handler)
{
    auto state = std::make_shared<State>();
    state->pool = std::move(pool);
    state->request = std::move(request);
    state->handler = std::move(handler);
    std::shared_ptr<PocketSphinxRecognitionTask> task(new PocketSphinxRecognitionTask(state));
    if (!state->pool || !state->request) {
        if (state->request)
            state->request->close();
        state->report(std::nullopt, SpeechRecognitionError{QStringLiteral("The request does not belong to this recognizer.")}, state);
        return task;
    }
    // The worker owns what it uses through `state`, and ends by itself after the final result
    // or soon after a cancel.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<State> weak = state;
    Workers& all = workers();
    std::lock_guard lock(all.mutex);
    joinFinished(all.list);
    all.list.push_back(Worker{std::thread([state, finished] {
                                  run(state);
                                  finished->store(true);
                              }),
                              finished, [weak] {
                                  if (auto running = weak.lock())
                                      cancel(*running);
                              }});
    return task;
}

PocketSphinxRecognitionTask::PocketSphinxRecognitionTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

PocketSphinxRecognitionTask::~PocketSphinxRecognitionTask() { cancel(); }

void PocketSphinxRecognitionTask::cancelAndJoinAll()
{
    std::list<Worker> list;
    {
        Workers& all = workers();
        std::lock_guard lock(all.mutex);
        list.swap(all.list);
    }
    for (Worker& worker : list)
        worker.cancel();
    for (Worker& worker : list)
        worker.thread.join();
}

void PocketSphinxRecognitionTask::cancel() { cancel(*state_); }

void PocketSphinxRecognitionTask::cancel(State& state)
{
    if (state.cancelled.exchange(true))
        return;
    if (state.request)
        state.request->close();
}

void PocketSphinxRecognitionTask::run(const std::shared_ptr<State>& state)
{
    PocketSphinxDecoderPool& pool = *state->pool;
    PocketSphinxRecognitionRequest& request = *state->request;
    const QString locale = pool.model().localeIdentifier;
    // However the worker ends, nothing reads the request after it.
    struct CloseRequest {
        PocketSphinxRecognitionRequest& request;
        ~CloseRequest() { request.close(); }
    } closeRequest{request};

    ps_decoder_t* decoder = pool.acquire();
    if (!decoder) {
        state->report(std::nullopt, SpeechRecognitionError{"The speech model for " + locale + " could not be loaded."}, state);
        return;
    }
    if (ps_start_utt(decoder) < 0) {
        pool.release(decoder);
        state->report(std::nullopt, SpeechRecognitionError{QStringLiteral("The speech decoder could not start.")}, state);
        return;
    }

    SoxrMonoResampler resampler(kDecoderRate);
    std::vector<PocketSphinxRecognitionRequest::Chunk> chunks;
    std::vector<int16_t> pcm;
    std::string lastHypothesis;
    size_t samplesSinceReport = 0;
    std::optional<SpeechRecognitionError> failure;
    bool ended = false;

    while (!state->cancelled.load() && !ended) {
        ended = request.waitForAudio(chunks);
        if (state->cancelled.load())
            break;
        pcm.clear();
        for (const auto& chunk : chunks) {
            if (!resampler.process(chunk.samples.data(), chunk.frames, chunk.channels, chunk.sampleRate, pcm)) {
                failure = SpeechRecognitionError{resampler.lastError()};
                break;
            }
        }
        request.recycle(chunks);
        if (failure)
            break;
        if (ended)
            resampler.flush(pcm);
        if (!pcm.empty() && ps_process_raw(decoder, pcm.data(), pcm.size(), FALSE, FALSE) < 0) {
            failure = SpeechRecognitionError{QStringLiteral("The speech decoder failed on the audio.")};
            break;
        }
        samplesSinceReport += pcm.size();
        if (!ended && request.shouldReportPartialResults()) {
            const char* found = ps_get_hyp(decoder, nullptr);
            const std::string hypothesis = found ? found : "";
            if (hypothesis != lastHypothesis || samplesSinceReport >= kSamplesBetweenReports) {
                lastHypothesis = hypothesis;
                samplesSinceReport = 0;
                state->report(SpeechRecognitionResult{QString::fromStdString(hypothesis), false}, std::nullopt, state);
            }
        }
    }

    // Ending the utterance also readies the decoder for its next borrower.
    ps_end_utt(decoder);
    if (failure) {
        state->report(std::nullopt, failure, state);
    } else if (ended && !state->cancelled.load()) {
        const char* hypothesis = ps_get_hyp(decoder, nullptr);
        state->report(SpeechRecognitionResult{QString::fromUtf8(hypothesis ? hypothesis : ""), true}, std::nullopt, state);
    }
    pool.release(decoder);
}

} // namespace platform
