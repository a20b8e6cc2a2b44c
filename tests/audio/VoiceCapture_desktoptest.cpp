// The microphone on the test's sound server: what is played into the null sink "vmic" is what
// its monitor hears. When the default source is not already a plain source over that monitor,
// the fixture puts one there (module-remap-source) and makes it the default while the test
// runs. An espeak-ng phrase is recorded by the real capture engine and recognised by
// PocketSphinx.
#include "support/DesktopAudioTools.h"
#include "audio/InputLevel.h"
#include "audio/VoiceCaptureEngine.h"
#include "doubles/InMemoryUserDefaults.h"
#include "platform/BackgroundQueues.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "platform/linux/session/QtMainQueue.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

using namespace desktopaudio;

// Gives each test the real Linux queue and microphone in the process-wide slots, and puts the
// earlier holders back in TearDown. GoogleTest destroys the fixture only after TearDown, so the
// slots never point at a dead queue or microphone member.
class MicrophoneOnTheSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked first, so without a sound server no slot is replaced and no tool is run.
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test desktop's sound server (PULSE_SERVER)";
        previousQueue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        platform::installMainQueue(&queue);
        previousInput = platform::ServiceSlot<platform::AudioInput>::tryGet();
        platform::installAudioInput(&microphone);
        ASSERT_TRUE(dir.isValid());
        // A desktop that already has this source as its default is used as it is; remapModule then
        // stays empty and TearDown leaves the server alone.
        if (defaultSource() != QStringLiteral("vmic_input")) {
            // An ASSERT inside the helper returns only from the helper; this wrapper makes its
            // failure end SetUp too.
            ASSERT_NO_FATAL_FAILURE(addMicrophoneOverTheMonitor());
        }
        phrase = dir.filePath("phrase.wav");
        ASSERT_TRUE(run("espeak-ng", {"-s", "140", "-w", phrase, "hello world this is a dictation test"}));
    }
    void TearDown() override
    {
        // A module id means the server was changed, even if SetUp failed later on. The old default
        // goes back before the unload, so the default never names a source that is about to
        // vanish.
        if (!remapModule.isEmpty()) {
            run("pactl", {"set-default-source", previousSource});
            run("pactl", {"unload-module", remapModule});
        }
        platform::installAudioInput(previousInput);
        platform::installMainQueue(previousQueue);
    }

    // A plain source over the monitor of "vmic", made the default until TearDown.
    void addMicrophoneOverTheMonitor()
    {
        QProcess current;
        current.start("pactl", {"get-default-source"});
        ASSERT_TRUE(current.waitForFinished(10000) && current.exitCode() == 0);
        // Read before the default is changed, since this is the name TearDown restores.
        previousSource = QString::fromUtf8(current.readAllStandardOutput()).trimmed();
        QProcess load;
        load.start("pactl", {"load-module", "module-remap-source", "master=vmic.monitor", "source_name=" + inputName,
                             "source_properties=device.description=VirtualMicrophoneInput"});
        ASSERT_TRUE(load.waitForFinished(10000) && load.exitCode() == 0) << load.readAllStandardError().toStdString();
        // pactl prints the index of the module it loaded, and unload-module takes that index.
        remapModule = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        ASSERT_TRUE(run("pactl", {"set-default-source", inputName}));
        // The tests look the default source up by name, so setup waits until the server reports
        // the new one.
        ASSERT_TRUE(waitUntil([&] { return defaultSource() == inputName; })) << "no virtual microphone";
    }

    // If pactl gives no output the result is empty, which matches neither of the source names
    // compared with it.
    static QString defaultSource()
    {
        QProcess current;
        current.start("pactl", {"get-default-source"});
        current.waitForFinished(10000);
        return QString::fromUtf8(current.readAllStandardOutput()).trimmed();
    }

    // The default source's channel count and rate, from the server's list ("… float32le 2ch 44100Hz …").
    static std::pair<int, int> defaultSourceShape()
    {
        QProcess sources;
        sources.start("pactl", {"list", "short", "sources"});
        sources.waitForFinished(10000);
        const QString name = defaultSource();
        for (const QString& line : QString::fromUtf8(sources.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            // Fields are separated by tabs: the name is the second, the format the fourth. A
            // format of "float32le 2ch 44100Hz" splits at the spaces, and dropping two characters
            // from "2ch" and "44100Hz" leaves 2 and 44100.
            const QStringList fields = line.split('\t');
            if (fields.size() < 4 || fields[1] != name)
                continue;
            const QStringList format = fields[3].split(' ');
            if (format.size() >= 3)
                return {format[1].chopped(2).toInt(), format[2].chopped(2).toInt()};
        }
        // Reached when the default source is not listed or its line has too few parts; the caller
        // rejects zero channels.
        return {0, 0};
    }

    // Plays the phrase into the virtual microphone and waits for the player to end.
    void speak()
    {
        QProcess player;
        // Names the sink outright, so playback does not depend on the default output.
        player.start("paplay", {"--device=vmic", phrase});
        ASSERT_TRUE(player.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(player.exitCode(), 0);
    }

    platform::QtMainQueue queue;
    platform::MainQueue* previousQueue = nullptr;
    platform::PulseAudioInput microphone;
    platform::AudioInput* previousInput = nullptr;
    QTemporaryDir dir;
    QString phrase;
    const QString inputName = QStringLiteral("vantu_test_microphone");
    QString remapModule;
    QString previousSource;
};

TEST_F(MicrophoneOnTheSoundServer, deliversBuffersOf1024FramesInTheDeviceFormatOnAnAudioThread)
{
    // Taken from the server rather than from the microphone, so the buffers are compared with an
    // independent source.
    const auto [channels, rate] = defaultSourceShape();
    ASSERT_GT(channels, 0);
    std::mutex mutex;
    std::vector<AudioBuffer> shapes;
    // Starts true and can only fall to false, so a single buffer on the main thread fails the
    // test.
    std::atomic<bool> offMain{true};
    std::atomic<double> loudest{0};
    QThread* const mainThread = QThread::currentThread();
    QString error;
    ASSERT_TRUE(microphone.start(
        [&](const AudioBuffer& buffer) {
            if (QThread::currentThread() == mainThread)
                offMain = false;
            std::lock_guard lock(mutex);
            // Only the shape is kept, with a null first field, so nothing refers to the buffer's
            // samples after the callback.
            shapes.push_back({nullptr, buffer.frameCount, buffer.channelCount, buffer.sampleRate});
            // A buffer without a level counts as 0. The lock held here makes the read, compare and
            // store one step.
            loudest = std::max(loudest.load(), InputLevel::target(buffer).value_or(0));
        },
        error))
        << error.toStdString();
    speak();
    microphone.stop();
    std::lock_guard lock(mutex);
    // Without this, a capture that delivered nothing would pass the loop and the thread check.
    ASSERT_FALSE(shapes.empty());
    for (const auto& shape : shapes) {
        EXPECT_EQ(shape.frameCount, 1024);
        EXPECT_EQ(shape.channelCount, channels);
        EXPECT_EQ(shape.sampleRate, rate);
    }
    EXPECT_TRUE(offMain);
    EXPECT_GT(loudest.load(), 0.3); // speech, not the silence of an idle sink
}

TEST_F(MicrophoneOnTheSoundServer, aSpokenPhraseIsMeteredAndTranscribed)
{
    InMemoryUserDefaults defaults; // the platform recogniser's model, grammar clean-up off
    platform::PocketSphinxModels models;
    auto* previousCatalog = platform::ServiceSlot<platform::SpeechRecognizerCatalog>::tryGet();
    platform::installSpeechRecognizerCatalog(&models);
    platform::PocketSphinxRecognizerFactory recognizers;
    auto* previousRecognizers = platform::ServiceSlot<platform::SpeechRecognizerFactory>::tryGet();
    platform::installSpeechRecognizerFactory(&recognizers);

    VoiceCaptureEngine capture;
    double loudest = 0;
    // No context object is given, so the lambda runs directly on whichever thread emits the
    // signal.
    QObject::connect(&capture, &VoiceCaptureEngine::levelChanged,
                     [&](double level) { loudest = std::max(loudest, level); });
    ASSERT_TRUE(capture.start());
    speak();
    EXPECT_GT(loudest, 0.0);
    std::optional<CaptureResult> result;
    capture.stop([&](const CaptureResult& r) { result = r; });
    // The meter must read zero as soon as stop returns, without waiting for the transcript.
    EXPECT_EQ(capture.level(), 0.0);
    // The result comes through the callback, which writes to a local variable; recognition gets up
    // to 60 seconds.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    // Only the kind of result is checked. The recognised words go into the test report, so a
    // misheard word does not fail the test.
    EXPECT_TRUE(result->isTranscript()) << result->text().toStdString();
    RecordProperty("transcript", result->text().toStdString());

    // The models and recognizers are locals, so background work has to end before they are
    // uninstalled and destroyed.
    platform::waitForBackgroundWork(); // the readiness record's warm-up
    platform::installSpeechRecognizerFactory(previousRecognizers);
    platform::installSpeechRecognizerCatalog(previousCatalog);
}

} // namespace
