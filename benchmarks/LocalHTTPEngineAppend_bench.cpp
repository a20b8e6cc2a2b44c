// The local HTTP engine's append() on the audio thread, per 1024-frame buffer at 48 kHz (21.3 ms
// of sound): conversion to 16 kHz mono with soxr and the write to the temporary WAV file. The
// goal is under 1 % of the buffer's duration, about 213 µs.
#include "platform/BackgroundQueues.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"
#include "transcription/LocalASRHTTPTranscriptionEngine.h"

#include "DroppingMainQueue.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kFrames = 1024;
constexpr double kRate = 48000;

std::vector<float> voiceLikeBuffer(int channels)
{
    std::vector<float> samples(static_cast<size_t>(kFrames * channels));
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / kRate;
        const float v = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t)
                                           + 0.05 * std::sin(2 * std::numbers::pi * 2900 * t));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] = v;
    }
    return samples;
}

void BM_LocalEngineAppendResamplesAndWrites(benchmark::State& state)
{
    static DroppingMainQueue queue;
    platform::installMainQueue(&queue);
    static platform::SndfileUploadWavWriterFactory writers;
    platform::installUploadWavWriterFactory(&writers);
    const int channels = static_cast<int>(state.range(0));
    const std::vector<float> samples = voiceLikeBuffer(channels);
    const AudioBuffer buffer{samples.data(), kFrames, channels, kRate};

    // A service that is never asked: the stop is outside the measured loop.
    LocalASRServiceCalls calls{
        [](const QString&, ModelEngine, const std::optional<QString>&, LocalASRServiceCalls::TranscriptionCompletion) {},
        [](ModelEngine, const std::optional<QString>&, std::function<void(bool)>) {},
        [](std::function<void(const ServiceWarmth&)>) {}};
    auto engine = std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::whisper, QStringLiteral("en"), calls);
    engine->start(QLocale(QStringLiteral("en_US")));
    engine->append(buffer); // opens the file: once per recording, not per buffer
    for (auto _ : state)
        engine->append(buffer);
    const std::optional<QString> file = engine->fileURL();
    engine->stop([](const QString&) {});
    platform::waitForBackgroundWork();
    if (file)
        QFile::remove(*file);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(samples.size() * sizeof(float)));
    state.counters["buffer_us"] = kFrames / kRate * 1e6;
}
BENCHMARK(BM_LocalEngineAppendResamplesAndWrites)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return benchmarkMain<QCoreApplication>(argc, argv); }
