// The built-in recogniser engine's append() on the audio thread, per 1024-frame buffer at
// 48 kHz (21.3 ms of sound): it should cost a copy and nothing more. Also what the decoding
// worker spends converting the same buffer to 16 kHz mono, for comparison.
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/sound/SoxrMonoResampler.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "DroppingMainQueue.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 1024;
constexpr double kRate = 48000;

// The real hand-over request with a worker that keeps up (takes every buffer without
// decoding), so the audio thread's side is measured in its steady state.
class KeepingUpRecognizer : public platform::SpeechRecognizer {
public:
    using Requests = std::vector<std::shared_ptr<platform::PocketSphinxRecognitionRequest>>;
    explicit KeepingUpRecognizer(Requests& made) : made_(made) {}
    QString localeIdentifier() const override { return QStringLiteral("en-US"); }
    bool isAvailable() const override { return true; }
    bool supportsOnDeviceRecognition() const override { return true; }
    bool warmUp() override { return true; }
    std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> makeRequest(bool partials) override
    {
        made_.push_back(std::make_shared<platform::PocketSphinxRecognitionRequest>(partials));
        return made_.back();
    }
    std::shared_ptr<platform::SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> request,
                    platform::SpeechRecognitionResultHandler) override
    {
        return std::make_shared<DrainingTask>(std::static_pointer_cast<platform::PocketSphinxRecognitionRequest>(request));
    }

private:
    Requests& made_;
    class DrainingTask : public platform::SpeechRecognitionTask {
    public:
        explicit DrainingTask(std::shared_ptr<platform::PocketSphinxRecognitionRequest> request)
            : request_(std::move(request)), worker_([this] { drain(); })
        {
        }
        ~DrainingTask() override
        {
            cancel();
            worker_.join();
        }
        void cancel() override
        {
            cancelled_ = true;
            request_->close();
        }

    private:
        void drain()
        {
            while (!cancelled_) {
                request_->waitForAudio();
                const bool ended = request_->hasEnded();
                request_->takeAudio([](const platform::PocketSphinxRecognitionRequest::Chunk& chunk) {
                    benchmark::DoNotOptimize(chunk.samples);
                });
                if (ended || request_->isClosed())
                    break;
            }
        }
        std::shared_ptr<platform::PocketSphinxRecognitionRequest> request_;
        std::atomic<bool> cancelled_{false};
        std::thread worker_;
    };
};

class KeepingUpFactory : public platform::SpeechRecognizerFactory {
public:
    std::shared_ptr<platform::SpeechRecognizer> recognizerForLocale(const QString&) override
    {
        return std::make_shared<KeepingUpRecognizer>(requests);
    }
    std::shared_ptr<platform::SpeechRecognizer> defaultRecognizer() override { return nullptr; }
    KeepingUpRecognizer::Requests requests;
};

std::vector<float> toneBuffer(int channels)
{
    std::vector<float> samples(static_cast<size_t>(kFrames * channels));
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] =
                0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / kRate));
    return samples;
}

void installQueue()
{
    static DroppingMainQueue queue;
    platform::installMainQueue(&queue);
}

void BM_AppendWithAWorkerThatKeepsUp(benchmark::State& state)
{
    installQueue();
    KeepingUpFactory factory;
    platform::installSpeechRecognizerFactory(&factory);
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    const int channels = static_cast<int>(state.range(0));
    const std::vector<float> samples = toneBuffer(channels);
    const AudioBuffer buffer{samples.data(), kFrames, channels, kRate};
    {
        auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
        engine->start(QLocale(QStringLiteral("en_US")));
        const auto& request = *factory.requests.back();
        for (auto _ : state) {
            // Only the append is timed. Then the worker takes the buffer, as it does well
            // within the 21 ms before the next one, so each append finds it waiting.
            const auto began = std::chrono::steady_clock::now();
            engine->append(buffer);
            const auto ended = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
            while (request.hasQueuedAudio())
                std::this_thread::yield();
        }
        engine->stop([](const QString&) {});
    }
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(nullptr);
    uint64_t dropped = 0;
    for (const auto& request : factory.requests)
        dropped += request->droppedBuffers();
    state.counters["dropped"] = static_cast<double>(dropped);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(samples.size() * sizeof(float)));
    state.counters["buffer_us"] = kFrames / kRate * 1e6;
}
BENCHMARK(BM_AppendWithAWorkerThatKeepsUp)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// With the real PocketSphinx worker decoding behind it. The loop fills the ring far faster
// than real time; the iterations are bounded to what the ring holds (about 10 s of sound), so
// every buffer is kept rather than dropped.
void BM_AppendWithThePocketSphinxWorker(benchmark::State& state)
{
    installQueue();
    platform::PocketSphinxRecognizerFactory factory;
    platform::installSpeechRecognizerFactory(&factory);
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    const int channels = static_cast<int>(state.range(0));
    const std::vector<float> samples = toneBuffer(channels);
    const AudioBuffer buffer{samples.data(), kFrames, channels, kRate};
    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale(QStringLiteral("en_US")));
    for (auto _ : state)
        engine->append(buffer);
    engine->stop([](const QString&) {});
    engine.reset();
    factory.cancelAndJoinAll();
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(nullptr);
    state.counters["buffer_us"] = kFrames / kRate * 1e6;
}
BENCHMARK(BM_AppendWithThePocketSphinxWorker)->Arg(1)->Arg(2)->Iterations(400)->Unit(benchmark::kMicrosecond);

// On the worker, not the audio thread: one buffer through the soxr stage.
void BM_WorkerConvertsOneBufferTo16kHzMono(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const std::vector<float> samples = toneBuffer(channels);
    platform::SoxrMonoResampler resampler(16000);
    std::vector<int16_t> out;
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        resampler.process(samples.data(), kFrames, channels, kRate, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WorkerConvertsOneBufferTo16kHzMono)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return benchmarkMain<QCoreApplication>(argc, argv); }
