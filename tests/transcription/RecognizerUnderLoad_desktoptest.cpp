// A 30 s dictation through the built-in recogniser's engine on a busy machine: the test runs
// on two CPUs that four busy loops in other processes keep loaded, the voice arrives in real
// time as from a microphone, and the time limits run on the real clock. The delivered text,
// what the session types, must be every word of the offline decode of the same audio (all of
// it handed over at once on an idle machine) — once, the stop gave up 15 s after it was asked
// for and typed 73 of 84 words. Each run has a decoder of its own, so both start alike.
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/session/QtMainQueue.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Speech {
    std::vector<float> samples;
    double sampleRate = 0;
};

Speech speak(const QString& text, const QString& folder)
{
    const QString path = folder + "/speech.wav";
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "en-us+m3", "-s", "150", "-w", path, text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file || info.channels != 1)
        return {};
    Speech speech{std::vector<float>(static_cast<size_t>(info.frames)), double(info.samplerate)};
    sf_readf_float(file, speech.samples.data(), info.frames);
    sf_close(file);
    return speech;
}

// Busy loops in processes of their own on the given CPUs, at the app's priority.
class BusyLoops {
public:
    BusyLoops(int count, const cpu_set_t& cpus)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                sched_setaffinity(0, sizeof cpus, &cpus);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                children_.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : children_)
            kill(pid, SIGKILL);
        for (pid_t pid : children_)
            waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

// One dictation with a fresh decoder: the voice in buffers of 1024 frames, in real time or
// all at once, the microphone's stop, and the stop asked for after the stop cue (0.4 s).
// Gives the text and the seconds from the stop to it.
std::pair<QString, double> dictate(const Speech& speech, bool realTime)
{
    platform::PocketSphinxRecognizerFactory factory;
    platform::installSpeechRecognizerFactory(&factory);
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale(QStringLiteral("en_US")));
    EXPECT_TRUE(recognizer && recognizer->warmUp());

    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale(QStringLiteral("en_US")));
    QString text = QStringLiteral("<no text>");
    double stopToText = -1;
    QEventLoop loop;
    Clock::time_point askedAt;
    std::thread microphone([&] {
        constexpr int frames = 1024;
        const auto period = std::chrono::duration<double>(frames / speech.sampleRate);
        auto next = Clock::now();
        for (size_t at = 0; at < speech.samples.size(); at += frames) {
            next += std::chrono::duration_cast<Clock::duration>(period);
            if (realTime)
                std::this_thread::sleep_until(next);
            const int n = int(std::min<size_t>(frames, speech.samples.size() - at));
            engine->append(AudioBuffer{speech.samples.data() + at, n, 1, speech.sampleRate});
        }
        platform::mainQueue().post([&] {
            engine->microphoneStopped();
            platform::mainQueue().after(0.4, [&] {
                askedAt = Clock::now();
                engine->stop([&](const QString& delivered) {
                    stopToText = std::chrono::duration<double>(Clock::now() - askedAt).count();
                    text = delivered;
                    loop.quit();
                });
            });
        });
    });
    // Long enough for the slowest machine this runs on; the engine bounds its own wait.
    QTimer::singleShot(std::chrono::minutes(4), &loop, &QEventLoop::quit);
    loop.exec();
    microphone.join();
    engine.reset();
    recognizer.reset();
    factory.cancelAndJoinAll();
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(nullptr);
    return {text, stopToText};
}

TEST(RecognizerUnderLoad, A30sDictationOnABusyMachineDeliversEveryWordOfTheOfflineDecode)
{
    if (!platform::PocketSphinxModels().modelFor("en-US"))
        GTEST_SKIP() << "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed";
    QTemporaryDir folder;
    const Speech speech =
        speak("I would like some coffee. I think the meeting went well today. We agreed to start early next week. "
              "Please send me the notes from the call. Tell the team about the new plan. The report is due on Friday "
              "morning. I will book a room for the review. Let me know if the time does not work for you. We should "
              "also invite the people from sales. The budget looks fine for now. Thanks again for your help.",
              folder.path());
    ASSERT_FALSE(speech.samples.empty()) << "espeak-ng could not speak";
    ASSERT_GT(speech.samples.size() / speech.sampleRate, 25.0);

    platform::QtMainQueue mainQueue;
    platform::MainQueue* previous = platform::ServiceSlot<platform::MainQueue>::tryGet();
    platform::installMainQueue(&mainQueue);

    // Two CPUs this process may use, shared with four busy loops.
    cpu_set_t allowed, two;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < 2; --cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }

    const auto [offline, offlineStop] = dictate(speech, false);
    ASSERT_GT(offline.split(' ', Qt::SkipEmptyParts).size(), 40) << offline.toStdString();

    sched_setaffinity(0, sizeof two, &two);
    std::pair<QString, double> loaded;
    {
        BusyLoops load(2 * taken, two);
        loaded = dictate(speech, true);
    }
    sched_setaffinity(0, sizeof allowed, &allowed);
    platform::installMainQueue(previous);

    RecordProperty("stopToTextUnderLoadMs", int(loaded.second * 1000));
    EXPECT_EQ(loaded.first.toStdString(), offline.toStdString()) << "stop to text under load: " << loaded.second << " s";
}

} // namespace
