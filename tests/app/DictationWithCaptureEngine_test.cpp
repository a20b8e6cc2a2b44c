// A whole dictation through the real voice capture engine (on a scripted microphone and a
// recording transcription engine) and the real text clean-up: the session relays the engine's
// level and seconds, ends the recording, and delivers the engine's words cleaned up.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/SessionDoubles.h"
#include "audio/VoiceCaptureEngine.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/FakeSpeechRecognizers.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/RecordingTranscriptionEngine.h"
#include "doubles/ScriptedAudioInput.h"
#include "doubles/VirtualMainQueue.h"
#include "input/TranscriptCleanup.h"
#include "platform/BackgroundQueues.h"
#include "transcription/TranscriptionReadiness.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class DictationWithCaptureEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalog.setSupportedLocales({"en-US"});
        catalog.setOnDeviceLocales({"en-US"});
        TranscriptionReadiness::shared().setDictationInProgress(false);
        auto voice = std::make_unique<VoiceCaptureEngine>(VoiceCaptureEngine::EngineFactory{
            [this](TranscriptionModel) -> std::shared_ptr<TranscriptionEngine> { return makeEngine(); },
            [this]() -> std::shared_ptr<TranscriptionEngine> { return makeEngine(); }});
        SessionServices live = services.make();
        // The readiness record is the real one here, as the keep-warm check reads it.
        live.progress = std::make_shared<ReadinessProgress>();
        services.cleanUp = [](const QString& words, TranscriptSource source) {
            return TranscriptCleanup::apply(words, source);
        };
        controller = std::make_unique<OverlayPanelController>(std::move(voice), std::move(live),
                                                              std::make_shared<AppSettingsSessionPreferences>());
    }
    void TearDown() override
    {
        controller.reset();
        platform::waitForBackgroundWork(); // the readiness record warms the recogniser after a start
        queue.runUntilIdle();
    }
    std::shared_ptr<TranscriptionEngine> makeEngine()
    {
        engines.push_back(std::make_shared<RecordingTranscriptionEngine>());
        return engines.back();
    }
    void loudBuffers(int count)
    {
        std::thread audio([&] {
            for (int i = 0; i < count; ++i)
                microphone.deliverConstant(0.5f);
        });
        audio.join();
        queue.advance(VoiceCaptureEngine::levelPublishInterval); // the level timer publishes
    }

    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeSpeechRecognizerCatalog catalog;
    FakeSpeechRecognizerFactory recognizers;
    ScriptedAudioInput microphone;
    SessionEventLog log;
    FakeSessionServices services{log};
    std::vector<std::shared_ptr<RecordingTranscriptionEngine>> engines;
    std::unique_ptr<OverlayPanelController> controller;
};

TEST_F(DictationWithCaptureEngineTest, RecordsMirrorsTheMetersAndDeliversTheText)
{
    controller->toggleDictation();
    queue.advance(0.185);
    ASSERT_EQ(microphone.startCount(), 1);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->startCount(), 1);

    EXPECT_TRUE(TranscriptionReadiness::shared().dictationInProgress());
    loudBuffers(4);
    EXPECT_GT(controller->level(), 0.5);
    queue.advance(3.0);
    EXPECT_EQ(controller->elapsedSeconds(), 3);

    controller->toggleDictation();
    EXPECT_TRUE(controller->state().isProcessing());
    EXPECT_EQ(controller->level(), 0) << "the microphone stopped";
    EXPECT_FALSE(microphone.hasTap());
    queue.advance(0.3);
    ASSERT_TRUE(engines[0]->stopRequested());

    engines[0]->deliver("  hello there \n");
    queue.runUntilIdle();
    EXPECT_EQ(controller->state(), WidgetState::result("Hello there", false));
    EXPECT_TRUE(log.contains("history:Hello there"));
    EXPECT_TRUE(log.contains("pastePreserving:Hello there"));
    EXPECT_FALSE(TranscriptionReadiness::shared().dictationInProgress());
}

TEST_F(DictationWithCaptureEngineTest, ANewSessionShowsZeroSecondsBeforeTheMicrophoneStarts)
{
    controller->toggleDictation();
    queue.advance(0.185);
    queue.advance(2.0);
    ASSERT_EQ(controller->elapsedSeconds(), 2);
    controller->toggleDictation();
    queue.advance(0.3);
    engines[0]->deliver("first");
    queue.runUntilIdle();
    controller->toggleDictation(); // closes the card

    QList<int> announced;
    QObject::connect(controller.get(), &OverlayPanelController::elapsedSecondsChanged,
                     [&](int seconds) { announced << seconds; });
    controller->toggleDictation();
    EXPECT_TRUE(controller->state().isListening());
    EXPECT_EQ(controller->elapsedSeconds(), 0);
    EXPECT_EQ(announced, QList<int>{0}) << "the widget is told at once, once";
    EXPECT_EQ(microphone.startCount(), 1) << "still waiting for the start cue";
    queue.advance(0.185);
    EXPECT_EQ(announced, QList<int>{0}) << "the start announces no second zero";
}

// The first recording's engine answers only after that session was closed and the next one
// records: the late answer leaves the running dictation marked as in progress, so the
// keep-warm check still leaves the recogniser alone.
TEST_F(DictationWithCaptureEngineTest, ALateAnswerOfAClosedSessionLeavesTheRunningOneInProgress)
{
    controller->toggleDictation();
    queue.advance(0.185);
    controller->toggleDictation();
    queue.advance(0.3);
    ASSERT_TRUE(engines[0]->stopRequested());
    controller->dismiss();
    EXPECT_FALSE(TranscriptionReadiness::shared().dictationInProgress());

    controller->toggleDictation();
    queue.advance(0.185);
    ASSERT_EQ(engines.size(), 2u);
    ASSERT_TRUE(TranscriptionReadiness::shared().dictationInProgress());
    engines[0]->deliver("the first one, late");
    queue.runUntilIdle();
    EXPECT_TRUE(controller->state().isListening());
    EXPECT_TRUE(TranscriptionReadiness::shared().dictationInProgress());
    EXPECT_FALSE(log.contains("history:"));
}

// A dictation that ends with "new paragraph" leaves its line breaks at the end of the text
// that is typed; a recogniser's own trailing line break never reaches the window.
TEST_F(DictationWithCaptureEngineTest, ADictatedParagraphEndIsTypedAndARecognisersLineBreakIsNot)
{
    const struct {
        const char* delivered;
        const char* typed;
    } cases[] = {
        {"thank you period new paragraph", "Thank you.\n\n"},
        {"thank you period\n", "Thank you."},
        {"\nnew line best wishes \n", "\nBest wishes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delivered);
        const int engine = static_cast<int>(engines.size());
        controller->toggleDictation();
        queue.advance(0.185);
        controller->toggleDictation();
        queue.advance(0.3);
        ASSERT_EQ(static_cast<int>(engines.size()), engine + 1);
        engines[static_cast<size_t>(engine)]->deliver(c.delivered);
        queue.runUntilIdle();
        EXPECT_EQ(log.events.last(), QStringLiteral("copyMonitor+"));
        EXPECT_TRUE(log.events.contains(QStringLiteral("pastePreserving:") + c.typed))
            << log.events.join('|').toStdString();
        controller->toggleDictation(); // closes the card
        log.events.clear();
    }
}

TEST_F(DictationWithCaptureEngineTest, ADismissalWhileProcessingDropsTheEnginesLateText)
{
    controller->toggleDictation();
    queue.advance(0.185);
    controller->toggleDictation();
    queue.advance(0.3);
    controller->dismiss();
    EXPECT_TRUE(controller->state().isIdle());
    engines[0]->deliver("too late");
    queue.runUntilIdle();
    EXPECT_TRUE(controller->state().isIdle());
    EXPECT_FALSE(log.contains("history:"));
    EXPECT_FALSE(log.contains("paste"));
}

} // namespace
