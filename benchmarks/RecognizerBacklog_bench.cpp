// The built-in recogniser on a busy machine: a 30 s dictation of the test voice played in real
// time while the machine is loaded, and what is left of it at the stop. The program runs on
// `--cores` CPUs (2 by default, a small laptop) and, when loaded, twice as many busy loops run
// in other processes on the same CPUs, at the same priority as the app. Counters: seconds from
// the stop to the text (the backlog the decoder still had), the words delivered, the words of
// the offline decode of the same audio (as fast as it goes, unloaded), how many of those were
// missing, and whether every dictation's text was the offline text word for word. Every
// dictation gets a decoder of its own, loaded before it starts, from the voice's mean measured
// by a first dictation, so all begin from the same state, as after a launch (a decoder adapts
// to the voice from one dictation to the next).
// `decoder_nice`: the nice level the decoder's threads run at, as RealtimeKit sets it when it
// grants the app's ask (set here directly, which takes root; 0: as without RealtimeKit).
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/session/RealtimeKitThreadPriority.h"
#include "platform/linux/session/ThreadPriorityRaiser.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "BenchmarkMain.h"
#include "FinalCounter.h"
#include "TestVoice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstring>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBufferFrames = 1024;
constexpr double kStopCueWait = 0.4;

FinalCounter* counter = nullptr;
cpu_set_t benchmarkCpus;
int cores = 2;

int wordCount(const QString& text) { return int(text.split(' ', Qt::SkipEmptyParts).size()); }

// Words of `reference` not found in `text`, each occurrence counted.
int missingWords(const QString& reference, const QString& text)
{
    QStringList left = text.split(' ', Qt::SkipEmptyParts);
    int missing = 0;
    for (const QString& word : reference.split(' ', Qt::SkipEmptyParts))
        if (!left.removeOne(word))
            ++missing;
    return missing;
}

// Where a decoder keeps the mean it measured from the voice; `primedMeans` holds the one a
// first dictation measured, so every later decoder starts as a user's does after launch.
QTemporaryDir* primedMeans = nullptr;

// What RealtimeKit does when it grants an ask, done directly.
class DirectThreadPriority : public platform::ThreadPriorityRaiser {
public:
    explicit DirectThreadPriority(int nice) : nice_(nice) {}
    void raise(pid_t threadId) override
    {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice_) != 0)
            failed = true;
    }
    std::atomic<bool> failed{false};

private:
    const int nice_;
};

// A recogniser factory of its own, with its decoder loaded from the primed mean, installed
// while it lives.
struct FreshRecognizers {
    QTemporaryDir means;
    std::optional<DirectThreadPriority> priority;
    std::optional<platform::PocketSphinxRecognizerFactory> factory;
    std::optional<FinalCounter> counting;
    explicit FreshRecognizers(int decoderNice = 0)
    {
        if (primedMeans)
            for (const QString& name : QDir(primedMeans->path()).entryList(QDir::Files))
                QFile::copy(primedMeans->filePath(name), means.filePath(name));
        if (decoderNice != 0)
            priority.emplace(decoderNice);
        factory.emplace(platform::PocketSphinxModels(), means.path(), priority ? &*priority : nullptr);
        counting.emplace(*factory);
        platform::installSpeechRecognizerFactory(&*counting);
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
        counter = &*counting;
        if (auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale(QStringLiteral("en_US"))))
            recognizer->warmUp();
    }
    ~FreshRecognizers()
    {
        factory->cancelAndJoinAll();
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
        platform::installSpeechRecognizerFactory(nullptr);
    }
};

const TestVoiceSpeech& speech()
{
    static TestVoiceSpeech made = [] {
        QTemporaryDir folder;
        return testVoiceSpeechOfAbout(30, folder.path());
    }();
    return made;
}

// Busy loops in processes of their own, on the benchmark's CPUs.
class MachineLoad {
public:
    explicit MachineLoad(int loops)
    {
        for (int i = 0; i < loops; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                sched_setaffinity(0, sizeof benchmarkCpus, &benchmarkCpus);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                children_.push_back(pid);
        }
    }
    ~MachineLoad()
    {
        for (pid_t pid : children_)
            kill(pid, SIGKILL);
        for (pid_t pid : children_)
            waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

struct Dictation {
    double stopToText = 0;
    QString text;
};

Dictation dictate(const TestVoiceSpeech& voice, bool realTime)
{
    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale(QStringLiteral("en_US")));
    Dictation outcome;
    QEventLoop loop;
    Clock::time_point askedAt;
    std::thread microphone([&] {
        const auto period = std::chrono::duration<double>(kBufferFrames / voice.sampleRate);
        auto next = Clock::now();
        for (size_t frame = 0; frame < voice.samples.size(); frame += kBufferFrames) {
            next += std::chrono::duration_cast<Clock::duration>(period);
            if (realTime)
                std::this_thread::sleep_until(next);
            const size_t frames = std::min<size_t>(kBufferFrames, voice.samples.size() - frame);
            engine->append(AudioBuffer{voice.samples.data() + frame, static_cast<int>(frames), 1, voice.sampleRate});
        }
        platform::mainQueue().post([&] {
            engine->microphoneStopped();
            platform::mainQueue().after(kStopCueWait, [&] {
                askedAt = Clock::now();
                engine->stop([&](const QString& text) {
                    outcome.stopToText = std::chrono::duration<double>(Clock::now() - askedAt).count();
                    outcome.text = text;
                    loop.quit();
                });
            });
        });
    });
    loop.exec();
    microphone.join();
    return outcome;
}

void BM_BacklogAtTheStop(benchmark::State& state)
{
    const bool loaded = state.range(0) != 0;
    const int decoderNice = static_cast<int>(state.range(1));
    const TestVoiceSpeech& voice = speech();
    if (voice.samples.empty()) {
        state.SkipWithError("espeak-ng could not speak");
        return;
    }
    static const QString offline = [&] {
        // The first dictation measures the mean the others start from.
        static QTemporaryDir primed;
        {
            FreshRecognizers first;
            dictate(voice, false);
            for (const QString& name : QDir(first.means.path()).entryList(QDir::Files))
                QFile::copy(first.means.filePath(name), primed.filePath(name));
        }
        primedMeans = &primed;
        FreshRecognizers recognizers;
        return dictate(voice, false).text;
    }();
    const int offlineWords = wordCount(offline);
    double worst = 0;
    int fewest = offlineWords;
    int mostMissing = 0;
    bool same = true;
    bool raised = true;
    for (auto _ : state) {
        FreshRecognizers recognizers(decoderNice);
        MachineLoad load(loaded ? 2 * cores : 0);
        const Dictation d = dictate(voice, true);
        state.SetIterationTime(d.stopToText);
        worst = std::max(worst, d.stopToText);
        fewest = std::min(fewest, wordCount(d.text));
        mostMissing = std::max(mostMissing, missingWords(offline, d.text));
        same = same && d.text == offline;
        raised = raised && !(recognizers.priority && recognizers.priority->failed);
    }
    if (!raised)
        state.SkipWithError("the decoder's nice level could not be lowered (not root?)");
    state.counters["speech_s"] = voice.seconds();
    state.counters["worst_stop_to_text_s"] = worst;
    state.counters["offline_words"] = offlineWords;
    state.counters["fewest_words"] = fewest;
    state.counters["offline_words_missing"] = mostMissing;
    state.counters["same_as_offline"] = same ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    static BenchmarkMode mode(argc, argv);
    const int repetitions = mode.pick(3, 1);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cores") == 0) {
            cores = std::max(1, std::atoi(argv[i + 1]));
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    // The last `cores` CPUs this process may use; every thread made from here on stays there.
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&benchmarkCpus);
    int taken = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < cores; --cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &benchmarkCpus);
            ++taken;
        }
    sched_setaffinity(0, sizeof benchmarkCpus, &benchmarkCpus);

    QCoreApplication app(argc, argv);
    platform::QtMainQueue mainQueue;
    platform::installMainQueue(&mainQueue);
    {
        FreshRecognizers check;
        if (!AppleSpeechTranscriptionEngine::recognizer(QLocale(QStringLiteral("en_US")))) {
            std::fprintf(stderr, "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed\n");
            return 1;
        }
    }
    constexpr int granted = platform::RealtimeKitThreadPriority::decoderNiceLevel;
    BENCHMARK(BM_BacklogAtTheStop)
        ->ArgNames({"loaded", "decoder_nice"})
        ->Args({0, 0})
        ->Args({0, granted})
        ->Args({1, 0})
        ->Args({1, granted / 2})
        ->Args({1, granted})
        ->Iterations(repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    runBenchmarks(argc, argv);
    platform::installMainQueue(nullptr);
    return 0;
}
