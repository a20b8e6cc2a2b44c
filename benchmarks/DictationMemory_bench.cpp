// Resident memory of the built-in recogniser's dictations: the launch warm-up loads the model
// on a background thread while the first dictation already starts (the race that once loaded
// two decoders), then 100 dictations of about 5 s of the test voice follow. Counters: resident
// MB before anything, after the first dictation and after the 100th, and how many decoders the
// model got. Audio goes in as fast as the recogniser takes it (memory does not depend on pace),
// and the stop is asked for once the final pass is in.
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognizer.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/session/QtMainQueue.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "FinalCounter.h"
#include "TestVoice.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

constexpr int kBufferFrames = 1024;
// Lowered in the short mode (see main).
int kDictations = 100;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

FinalCounter* counter = nullptr;

QString dictate(const TestVoiceSpeech& speech)
{
    const int finalsBefore = counter->finals.load();
    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale(QStringLiteral("en_US")));
    for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames) {
        const size_t frames = std::min<size_t>(kBufferFrames, speech.samples.size() - frame);
        engine->append(AudioBuffer{speech.samples.data() + frame, static_cast<int>(frames), 1, speech.sampleRate});
    }
    engine->microphoneStopped();
    QEventLoop loop;
    QString text;
    bool asked = false;
    auto poll = platform::mainQueue().every(0.01, [&] {
        if (asked || counter->finals.load() == finalsBefore)
            return;
        asked = true;
        engine->stop([&](const QString& delivered) {
            text = delivered;
            loop.quit();
        });
    });
    loop.exec();
    poll->invalidate();
    return text;
}

void BM_ResidentMemoryOverDictations(benchmark::State& state)
{
    QTemporaryDir folder;
    const TestVoiceSpeech speech = testVoiceSpeechOfAbout(5, folder.path());
    if (speech.samples.empty()) {
        state.SkipWithError("espeak-ng could not speak");
        return;
    }
    platform::PocketSphinxRecognizerFactory recognizers;
    FinalCounter counting(recognizers);
    counter = &counting;
    platform::installSpeechRecognizerFactory(&counting);
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    for (auto _ : state) {
        const double atStart = residentMegabytes();
        std::thread warmUp([] {
            if (auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale(QStringLiteral("en_US"))))
                recognizer->warmUp();
        });
        int empty = dictate(speech).isEmpty() ? 1 : 0;
        warmUp.join();
        const double afterFirst = residentMegabytes();
        for (int i = 1; i < kDictations; ++i)
            empty += dictate(speech).isEmpty() ? 1 : 0;
        const double afterAll = residentMegabytes();
        // A recogniser of the same model shares its decoder, so it tells how many were loaded.
        auto recognizer =
            std::dynamic_pointer_cast<platform::PocketSphinxRecognizer>(recognizers.recognizerForLocale("en-US"));
        state.counters["rss_start_MB"] = atStart;
        state.counters["rss_first_MB"] = afterFirst;
        state.counters["rss_100th_MB"] = afterAll;
        state.counters["decoders"] = recognizer ? recognizer->decodersLoaded() : 0;
        state.counters["empty_texts"] = empty;
        state.counters["speech_s"] = speech.seconds();
    }
    recognizers.cancelAndJoinAll();
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(nullptr);
}
BENCHMARK(BM_ResidentMemoryOverDictations)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    static BenchmarkMode mode(argc, argv);
    kDictations = mode.pick(100, 5);
    QCoreApplication app(argc, argv);
    platform::QtMainQueue mainQueue;
    platform::installMainQueue(&mainQueue);
    runBenchmarks(argc, argv);
    platform::installMainQueue(nullptr);
    return 0;
}
