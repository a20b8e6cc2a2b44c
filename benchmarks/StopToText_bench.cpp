// From the user's stop to the text, for 2, 5, 10 and 30 s of the test voice played in real
// time through the built-in recogniser's engine, as a dictation runs: buffers of 1024 frames
// arrive on an audio thread at the pace of the sound, the microphone stops, and the stop is
// asked for after the session's stop cue (0.4 s) or at once when sounds are off. The time is
// from the engine's stop to the delivered text (what the session waits for), `mic_stop_s` the
// mean from the microphone's stop; `final_share` is the share of dictations
// whose text was the recogniser's final pass rather than a partial the 0.3 s time-out took.
// The stop comes either where the voice's own recording ends (0.4 s after the last word) or
// the instant the last word ends.
// "During model load": the dictation starts at the moment the launch warm-up begins to load a
// model nobody has loaded yet, its audio arriving either in real time or all at once (a machine
// so busy that the whole recording is still waiting in the recogniser when the user stops).
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/session/QtMainQueue.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "FinalCounter.h"
#include "TestVoice.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBufferFrames = 1024;
constexpr double kStopCueWait = 0.4;

FinalCounter* counter = nullptr;

const TestVoiceSpeech& speechFor(int seconds, bool endAtLastWord)
{
    static std::map<std::pair<int, bool>, TestVoiceSpeech> made;
    auto& speech = made[{seconds, endAtLastWord}];
    if (speech.samples.empty()) {
        QTemporaryDir folder;
        speech = testVoiceSpeechOfAbout(seconds, folder.path());
        if (endAtLastWord)
            speech = endingAtTheLastWord(std::move(speech));
    }
    return speech;
}

struct Dictation {
    double stopToText = 0;
    double micStopToText = 0;
    bool final = false;
    QString text;
};

Dictation dictate(const TestVoiceSpeech& speech, bool stopCue, bool realTime = true)
{
    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale(QStringLiteral("en_US")));
    const int finalsBefore = counter->finals.load();
    Dictation outcome;
    QEventLoop loop;
    Clock::time_point stoppedAt;
    Clock::time_point askedAt;

    // The audio thread: one buffer each 1024 frames' worth of time, as a microphone delivers.
    std::thread microphone([&] {
        const auto period = std::chrono::duration<double>(kBufferFrames / speech.sampleRate);
        auto next = Clock::now();
        for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames) {
            next += std::chrono::duration_cast<Clock::duration>(period);
            if (realTime)
                std::this_thread::sleep_until(next);
            const size_t frames = std::min<size_t>(kBufferFrames, speech.samples.size() - frame);
            engine->append(AudioBuffer{speech.samples.data() + frame, static_cast<int>(frames), 1, speech.sampleRate});
        }
        platform::mainQueue().post([&] {
            stoppedAt = Clock::now();
            engine->microphoneStopped();
            const auto askForText = [&] {
                askedAt = Clock::now();
                engine->stop([&](const QString& text) {
                    const auto now = Clock::now();
                    outcome.stopToText = std::chrono::duration<double>(now - askedAt).count();
                    outcome.micStopToText = std::chrono::duration<double>(now - stoppedAt).count();
                    outcome.final = counter->finals.load() > finalsBefore;
                    outcome.text = text;
                    loop.quit();
                });
            };
            if (stopCue)
                platform::mainQueue().after(kStopCueWait, askForText);
            else
                askForText();
        });
    });
    loop.exec();
    microphone.join();
    return outcome;
}

void BM_StopToText(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    const bool endAtLastWord = state.range(1) != 0;
    const bool stopCue = state.range(2) != 0;
    const TestVoiceSpeech& speech = speechFor(seconds, endAtLastWord);
    if (speech.samples.empty()) {
        state.SkipWithError("espeak-ng could not speak");
        return;
    }
    int finals = 0;
    int dictations = 0;
    double worst = 0;
    double fromMicStop = 0;
    for (auto _ : state) {
        const Dictation d = dictate(speech, stopCue);
        state.SetIterationTime(d.stopToText);
        worst = std::max(worst, d.stopToText);
        fromMicStop += d.micStopToText;
        finals += d.final ? 1 : 0;
        ++dictations;
    }
    state.counters["speech_s"] = speech.seconds();
    state.counters["final_share"] = dictations ? static_cast<double>(finals) / dictations : 0;
    state.counters["worst_s"] = worst;
    state.counters["mic_stop_s"] = dictations ? fromMicStop / dictations : 0;
}

bool shortMode = false;

// Every case; the short mode keeps 2 and 5 s with the stop cue, stopped where the voice ends.
void stopToTextCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"speech_s", "stop_at_last_word", "stop_cue"});
    for (int cue : {1, 0})
        for (int lastWord : {0, 1})
            for (int seconds : {2, 5, 10, 30})
                if (!shortMode || (cue == 1 && lastWord == 0 && seconds <= 5))
                    b->Args({seconds, lastWord, cue});
}

// Each dictation gets recognisers of its own, so its model is not loaded yet when it starts.
void BM_StopToTextDuringModelLoad(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    const bool realTime = state.range(1) != 0;
    const TestVoiceSpeech& speech = speechFor(seconds, false);
    if (speech.samples.empty()) {
        state.SkipWithError("espeak-ng could not speak");
        return;
    }
    FinalCounter* const warmCounter = counter;
    platform::SpeechRecognizerFactory* const warmFactory = &platform::speechRecognizerFactory();
    int finals = 0;
    int dictations = 0;
    double worst = 0;
    double fromMicStop = 0;
    for (auto _ : state) {
        platform::PocketSphinxRecognizerFactory fresh;
        FinalCounter counting(fresh);
        counter = &counting;
        platform::installSpeechRecognizerFactory(&counting);
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
        auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale(QStringLiteral("en_US")));
        std::thread warmUp([recognizer] { recognizer->warmUp(); });
        const Dictation d = dictate(speech, true, realTime);
        warmUp.join();
        state.SetIterationTime(d.stopToText);
        worst = std::max(worst, d.stopToText);
        fromMicStop += d.micStopToText;
        finals += d.final ? 1 : 0;
        ++dictations;
        recognizer.reset();
        fresh.cancelAndJoinAll();
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    }
    counter = warmCounter;
    platform::installSpeechRecognizerFactory(warmFactory);
    state.counters["speech_s"] = speech.seconds();
    state.counters["final_share"] = dictations ? static_cast<double>(finals) / dictations : 0;
    state.counters["worst_s"] = worst;
    state.counters["mic_stop_s"] = dictations ? fromMicStop / dictations : 0;
}

} // namespace

int main(int argc, char** argv)
{
    static BenchmarkMode mode(argc, argv);
    QCoreApplication app(argc, argv);
    platform::QtMainQueue mainQueue;
    platform::installMainQueue(&mainQueue);
    {
        platform::PocketSphinxRecognizerFactory recognizers;
        FinalCounter counting(recognizers);
        counter = &counting;
        platform::installSpeechRecognizerFactory(&counting);
        // As the launch warm-up does: the model is loaded before the first dictation.
        auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale(QStringLiteral("en_US")));
        if (!recognizer || !recognizer->warmUp()) {
            std::fprintf(stderr, "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed\n");
            return 1;
        }
        recognizer.reset();
        shortMode = mode.isShort();
        BENCHMARK(BM_StopToText)
            ->Apply(stopToTextCases)
            ->Iterations(mode.pick(3, 1))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        auto* duringLoad = benchmark::RegisterBenchmark("BM_StopToTextDuringModelLoad", BM_StopToTextDuringModelLoad)
                               ->ArgNames({"speech_s", "real_time"})
                               ->Args({2, 1});
        if (!mode.isShort())
            duringLoad->Args({5, 1})->Args({2, 0})->Args({5, 0});
        duringLoad->Iterations(mode.pick(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
        runBenchmarks(argc, argv);
        recognizers.cancelAndJoinAll();
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
        platform::installSpeechRecognizerFactory(nullptr);
    }
    platform::installMainQueue(nullptr);
    return 0;
}
