// The microphone when the sound server goes away and comes back: the test desktop's PulseAudio
// server is killed during a recording or while the microphone is opened ahead of one (the start
// cue's moment), stopped while idle, or absent when the microphone is made, and started again
// on the same socket. A phrase played into the null sink "vmic" is
// what the microphone hears; the real capture engine records it and PocketSphinx transcribes it.
#include "audio/VoiceCaptureEngine.h"
#include "doubles/InMemoryUserDefaults.h"
#include "platform/BackgroundQueues.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "support/DesktopAudioTools.h"
#include "support/LiveRecognition.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace desktopaudio;

class SoundServerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!canRestartTheSoundServer())
            GTEST_SKIP() << "needs the test command's desktop, whose sound server it may stop";
        ASSERT_TRUE(dir.isValid());
        phrase = dir.filePath("phrase.wav");
        ASSERT_TRUE(run("espeak-ng", {"-s", "140", "-w", phrase, "hello world this is a dictation test"}));
    }
    void TearDown() override
    {
        platform::waitForBackgroundWork(); // the readiness record's warm-up
        capture.reset();
        live.restoreMicrophone();
        microphone.reset();
        // Whatever happened, the next test finds the server running.
        startTheSoundServerIfItIsDown();
    }

    // The microphone and the capture engine as the application makes them at launch.
    void launch()
    {
        microphone = std::make_unique<platform::PulseAudioInput>();
        live.useMicrophone(microphone.get());
        capture = std::make_unique<VoiceCaptureEngine>();
    }

    void speak()
    {
        QProcess player;
        player.start("paplay", {"--device=vmic", phrase});
        ASSERT_TRUE(player.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(player.exitCode(), 0);
    }

    // Stops the recording and waits for what it heard.
    CaptureResult stopAndWaitForText()
    {
        std::optional<CaptureResult> result;
        capture->stop([&](const CaptureResult& r) { result = r; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60000)) << "no text was delivered";
        return result.value_or(CaptureResult::notice(QStringLiteral("(none)")));
    }

    // A start once the server is back: the microphone finds it again within a few seconds.
    bool startOnceTheServerIsBack()
    {
        return waitUntil([&] { return capture->start(); }, 20000);
    }

    static bool isTranscript(const CaptureResult& result) { return result.isTranscript(); }

    LiveRecognition live;
    InMemoryUserDefaults defaults; // the built-in recogniser, grammar clean-up off
    std::unique_ptr<platform::PulseAudioInput> microphone;
    std::unique_ptr<VoiceCaptureEngine> capture;
    QTemporaryDir dir;
    QString phrase;
};

TEST_F(SoundServerLoss, aServerKilledDuringARecordingEndsItThereDeliversWhatWasHeardAndTheNextDictationWorksOnceItIsBack)
{
    launch();
    std::vector<platform::AudioInputLoss> losses;
    QObject::connect(capture.get(), &VoiceCaptureEngine::microphoneLost,
                     [&](platform::AudioInputLoss loss) { losses.push_back(loss); });
    ASSERT_TRUE(capture->start());
    speak();
    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop kill"));
    // The loss is told while the recording still runs: the session ends it there.
    ASSERT_TRUE(waitUntil([&] { return !losses.empty(); }, 10000)) << "the recording did not hear that its server died";
    EXPECT_EQ(losses, std::vector<platform::AudioInputLoss>{platform::AudioInputLoss::soundServerStopped});

    const CaptureResult captured = stopAndWaitForText();
    EXPECT_TRUE(isTranscript(captured)) << captured.text().toStdString();
    EXPECT_FALSE(capture->isRunning());
    EXPECT_FALSE(microphone->isOpen()) << "the microphone stays open after the stop";
    EXPECT_EQ(losses.size(), 1u);

    // While the server is away a start fails, and says so.
    EXPECT_FALSE(capture->start());
    EXPECT_EQ(capture->startFailure(), platform::AudioInputFailure::soundServerNotRunning);
    EXPECT_FALSE(microphone->isOpen());

    ASSERT_TRUE(soundServerStep("desktop_sound_server_start"));
    ASSERT_TRUE(startOnceTheServerIsBack()) << "no recording after the sound server came back";
    speak();
    const CaptureResult next = stopAndWaitForText();
    EXPECT_TRUE(isTranscript(next)) << next.text().toStdString();
    EXPECT_FALSE(microphone->isOpen());
}

TEST_F(SoundServerLoss, aRecordingWhoseServerDiesHearsNothingMoreEvenWhenTheServerReturns)
{
    launch();
    std::atomic<int> buffers{0};
    std::atomic<int> losses{0};
    std::atomic<bool> serverStopped{false};
    platform::AudioInputError error;
    ASSERT_TRUE(microphone->start([&](const AudioBuffer&) { ++buffers; },
                                  [&](platform::AudioInputLoss loss) {
                                      ++losses;
                                      serverStopped = loss == platform::AudioInputLoss::soundServerStopped;
                                  },
                                  error))
        << error.description.toStdString();
    ASSERT_TRUE(waitUntil([&] { return buffers > 5; })) << "the microphone delivers nothing";
    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop kill"));
    ASSERT_TRUE(waitUntil([&] { return losses > 0; }, 10000));
    EXPECT_TRUE(serverStopped) << "the loss was put down to the device";
    ASSERT_TRUE(soundServerStep("desktop_sound_server_start"));
    const int afterLoss = buffers;
    keepTheSoundServerAway(); // a few seconds in which a resumed stream would deliver
    EXPECT_EQ(buffers, afterLoss) << "audio after the loss went to the ended recording";
    EXPECT_EQ(losses, 1);
    microphone->stop();
    EXPECT_FALSE(microphone->isOpen());
}

// The server dies after the first tap opened the microphone ahead, while the start cue plays:
// the start must say the sound server is gone, not that another program holds the microphone.
TEST_F(SoundServerLoss, aServerKilledWhileTheMicrophoneIsOpenedAheadMakesTheStartSayTheServerIsGone)
{
    launch();
    // The first tap: asked again until the fresh connection to the server is up.
    ASSERT_TRUE(waitUntil([&] {
        capture->prepareMicrophone();
        return microphone->isOpen();
    }));
    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop kill"));
    EXPECT_FALSE(capture->start());
    EXPECT_EQ(capture->startFailure(), platform::AudioInputFailure::soundServerNotRunning);
    EXPECT_FALSE(microphone->isOpen());
}

TEST_F(SoundServerLoss, aServerRestartedWhileIdleIsUsedByTheNextDictation)
{
    launch();
    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop"));
    EXPECT_FALSE(capture->start());
    EXPECT_EQ(capture->startFailure(), platform::AudioInputFailure::soundServerNotRunning);
    keepTheSoundServerAway();
    ASSERT_TRUE(soundServerStep("desktop_sound_server_start"));
    ASSERT_TRUE(startOnceTheServerIsBack());
    speak();
    const CaptureResult heard = stopAndWaitForText();
    EXPECT_TRUE(isTranscript(heard)) << heard.text().toStdString();
}

TEST_F(SoundServerLoss, aServerAbsentAtLaunchIsUsedOnceItStarts)
{
    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop"));
    launch();
    EXPECT_FALSE(capture->start());
    EXPECT_EQ(capture->startFailure(), platform::AudioInputFailure::soundServerNotRunning);
    EXPECT_FALSE(microphone->isOpen());
    keepTheSoundServerAway();
    ASSERT_TRUE(soundServerStep("desktop_sound_server_start"));
    ASSERT_TRUE(startOnceTheServerIsBack());
    speak();
    const CaptureResult heard = stopAndWaitForText();
    EXPECT_TRUE(isTranscript(heard)) << heard.text().toStdString();
}

} // namespace
