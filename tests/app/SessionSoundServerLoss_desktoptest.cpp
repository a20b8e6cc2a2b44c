// A dictation session on the real microphone and recogniser whose sound server dies: killed
// while the start cue plays (after the first tap opened the microphone ahead, or without it), or
// during the recording. The notice must name what happened, and what was heard before the loss
// is delivered. The session's other neighbours (cues, history, paste) are doubles.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/SessionDoubles.h"
#include "audio/VoiceCaptureEngine.h"
#include "doubles/InMemoryUserDefaults.h"
#include "platform/BackgroundQueues.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "settings/AppSettings.h"
#include "support/DesktopAudioTools.h"
#include "support/LiveRecognition.h"
#include "transcription/TranscriptionReadiness.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using namespace desktopaudio;

class SessionSoundServerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!canRestartTheSoundServer())
            GTEST_SKIP() << "needs the test command's desktop, whose sound server it may stop";
        live.useMicrophone(&microphone);
        TranscriptionReadiness::shared().setDictationInProgress(false);
        SessionServices neighbours = services.make();
        neighbours.progress = std::make_shared<ReadinessProgress>();
        controller = std::make_unique<OverlayPanelController>(std::make_unique<VoiceCaptureEngine>(), std::move(neighbours),
                                                              std::make_shared<AppSettingsSessionPreferences>());
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        controller.reset();
        platform::waitForBackgroundWork();
        live.restoreMicrophone();
        startTheSoundServerIfItIsDown();
    }

    void speak(const QString& text)
    {
        const QString path = dir.filePath("phrase.wav");
        ASSERT_TRUE(run("espeak-ng", {"-v", "en-us+m3", "-s", "150", "-w", path, text}));
        ASSERT_TRUE(run("paplay", {"--device=vmic", path}, 60000));
    }
    bool stateIs(const WidgetState& wanted, int limitMs = 20000)
    {
        return waitUntil([&] { return controller->state() == wanted; }, limitMs);
    }

    LiveRecognition live;
    InMemoryUserDefaults defaults; // sound cues on, the built-in recogniser
    platform::PulseAudioInput microphone;
    SessionEventLog log;
    FakeSessionServices services{log};
    std::unique_ptr<OverlayPanelController> controller;
    QTemporaryDir dir;
};

// The kill lands between the double tap and the microphone's start, while the start cue plays.
TEST_F(SessionSoundServerLoss, aServerKilledDuringTheStartCueIsNamedAsSuch)
{
    for (const bool openedAhead : {true, false}) {
        SCOPED_TRACE(openedAhead ? "opened at the first tap" : "not opened ahead");
        if (openedAhead)
            controller->prepareToListen();
        controller->toggleDictation();
        ASSERT_EQ(controller->state(), WidgetState::listening());
        // Blocks the main thread: the microphone's start waits behind it, as behind the cue.
        ASSERT_TRUE(soundServerStep("desktop_sound_server_stop kill"));
        EXPECT_TRUE(stateIs(WidgetState::result(OverlayPanelController::soundServerNotRunningMessage(), false)))
            << controller->state().text().toStdString();
        controller->dismiss();
        ASSERT_TRUE(soundServerStep("desktop_sound_server_start"));
    }
}

TEST_F(SessionSoundServerLoss, aServerKilledDuringTheRecordingEndsItWithItsWordsAndOneNotice)
{
    defaults.setObject(AppSettings::Keys::autoCloseDelay, 0); // the notice stays to be read here
    controller->toggleDictation();
    ASSERT_TRUE(waitUntil([&] {
        return log.count("startCue") == 1 && TranscriptionReadiness::shared().dictationInProgress();
    })) << "the microphone did not start";
    speak("i would like some coffee please");
    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop kill"));
    const QString notice =
        OverlayPanelController::microphoneLostMessage(platform::AudioInputLoss::soundServerStopped, true);
    EXPECT_TRUE(stateIs(WidgetState::result(notice, false), 60000)) << controller->state().text().toStdString();
    EXPECT_TRUE(log.contains("history:")) << "what was heard was not delivered";
    EXPECT_TRUE(log.contains("pastePreserving:"));
}

} // namespace
