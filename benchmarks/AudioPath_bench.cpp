// What the microphone's audio thread spends on each 1024-frame buffer at 48 kHz (21.3 ms of
// sound): the transcription engine's append plus the level, which the audio thread smooths into
// the recording's meter for the main thread's timer to read.
#include "audio/InputLevel.h"
#include "audio/InputLevelMeter.h"
#include "platform/MainQueue.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "DroppingMainQueue.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The engine of a recording that keeps its audio: one copy per buffer, into storage made
// ahead, as the local model's engine does before it converts.
class CopyingEngine : public TranscriptionEngine {
public:
    void start(const QLocale&) override {}
    void append(const AudioBuffer& buffer) override
    {
        const size_t n = static_cast<size_t>(buffer.frameCount) * static_cast<size_t>(buffer.channelCount);
        std::copy(buffer.samples, buffer.samples + n, store_.begin());
        benchmark::ClobberMemory();
    }
    void stop(std::function<void(const QString&)> completion) override { completion(QString()); }

private:
    std::vector<float> store_ = std::vector<float>(1024 * 2);
};

struct Microphone {
    std::vector<float> samples;
    AudioBuffer buffer;
    explicit Microphone(int channels) : samples(static_cast<size_t>(1024 * channels))
    {
        for (int i = 0; i < 1024; ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(i * channels + c)] =
                    0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
        buffer = AudioBuffer{samples.data(), 1024, channels, 48000};
    }
};

DroppingMainQueue& queue()
{
    static DroppingMainQueue instance;
    platform::installMainQueue(&instance);
    return instance;
}

// The tap's work after the engine: the level into the recording's meter.
InputLevelMeter meter;
inline void levelAndPublish(const AudioBuffer& buffer) { meter.add(buffer); }

void BM_LevelOnly(benchmark::State& state)
{
    queue();
    Microphone mic(static_cast<int>(state.range(0)));
    for (auto _ : state)
        levelAndPublish(mic.buffer);
    benchmark::DoNotOptimize(meter.read());
    state.counters["buffer_ms"] = 1024 / 48.0;
}
BENCHMARK(BM_LevelOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// For comparison, the level as it was published before the meter: a work item per buffer
// posted through the Qt event queue of the main thread (which runs them between batches,
// outside the timing).
void BM_LevelPostedPerBufferForComparison(benchmark::State& state)
{
    platform::QtMainQueue qtQueue;
    Microphone mic(static_cast<int>(state.range(0)));
    double smoothed = 0;
    int posted = 0;
    for (auto _ : state) {
        if (const auto target = InputLevel::target(mic.buffer))
            qtQueue.post([&smoothed, t = *target] { smoothed = InputLevel::smoothed(smoothed, t); });
        if (++posted == 1000) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            posted = 0;
            state.ResumeTiming();
        }
    }
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(smoothed);
}
BENCHMARK(BM_LevelPostedPerBufferForComparison)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_CopyingEngineAppendAndLevel(benchmark::State& state)
{
    queue();
    Microphone mic(static_cast<int>(state.range(0)));
    CopyingEngine engine;
    for (auto _ : state) {
        engine.append(mic.buffer);
        levelAndPublish(mic.buffer);
    }
}
BENCHMARK(BM_CopyingEngineAppendAndLevel)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The built-in recogniser's engine while a recognition runs: append only hands the samples to
// the decoder's ring; decoding runs on its own thread meanwhile. The iterations are bounded to
// what the ring holds, as the decoder drains it slower than this loop fills it.
void BM_PocketSphinxEngineAppendAndLevel(benchmark::State& state)
{
    queue();
    platform::PocketSphinxRecognizerFactory factory;
    platform::installSpeechRecognizerFactory(&factory);
    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale(QStringLiteral("en_US")));
    Microphone mic(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        engine->append(mic.buffer);
        levelAndPublish(mic.buffer);
    }
    engine->stop([](const QString&) {});
    engine.reset();
    factory.cancelAndJoinAll();
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(nullptr);
}
BENCHMARK(BM_PocketSphinxEngineAppendAndLevel)->Arg(1)->Arg(2)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return benchmarkMain<QCoreApplication>(argc, argv); }
