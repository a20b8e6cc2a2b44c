/*
 * Runs VoiceCaptureEngine from start to result against a scripted microphone, recording engines
 * and a virtual main queue, so buffers, timers and answers arrive when a test says so. A start
 * takes an engine from the fixture's factories; buffers then reach it on the thread that delivers
 * them, while the level, the seconds, a lost microphone and the final text come out on the main
 * thread as the queue runs. Tests therefore act, run the queue, then check, and a check made
 * before the queue runs shows that nothing crossed threads early. The tables cover how an answer
 * is read, the two permissions and the choice of model.
 */
#include "audio/VoiceCaptureEngine.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/FakeSpeechRecognizers.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/RecordingTranscriptionEngine.h"
#include "doubles/ScriptedAudioInput.h"
#include "doubles/ScriptedCapturePermissions.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/BackgroundQueues.h"
#include "settings/AppSettings.h"
#include "support/TemporaryDataFolder.h"
#include "transcription/TranscriptionReadiness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using platform::AuthorizationStatus;

class VoiceCaptureEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalog.setSupportedLocales({"en-US"});
        catalog.setOnDeviceLocales({"en-US"});
        // The readiness record is shared by the whole process, so a flag left set by one test
        // would carry over into the next.
        TranscriptionReadiness::shared().setDictationInProgress(false);
    }
    void TearDown() override
    {
        // The readiness record warms the recogniser in the background after each start.
        platform::waitForBackgroundWork();
        // Drained after the wait, not before: work that the background tasks post at their end
        // would otherwise stay queued while the fixture's members are destroyed.
        queue.runUntilIdle();
    }

    // The doubles and the lists the factories write to are declared before `capture`, so they
    // exist when it is built and outlive it.
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeSpeechRecognizerCatalog catalog;
    FakeSpeechRecognizerFactory recognizers;
    ScriptedAudioInput microphone;
    // Shared with the recorder, so a test can still question an engine after the recorder has let
    // go of it.
    std::vector<std::shared_ptr<RecordingTranscriptionEngine>> engines;
    std::vector<std::optional<TranscriptionModel>> models; // none: the platform fallback
    // When false, the model factory notes the request and returns null, which sends the recorder
    // on to the fallback factory. `models` then holds two entries and `engines` one.
    bool modelGivesEngine = true;

    VoiceCaptureEngine capture{
        VoiceCaptureEngine::EngineFactory{[this](TranscriptionModel model) -> std::shared_ptr<TranscriptionEngine> {
                                              models.push_back(model);
                                              if (!modelGivesEngine)
                                                  return nullptr;
                                              engines.push_back(std::make_shared<RecordingTranscriptionEngine>());
                                              return engines.back();
                                          },
                                          [this]() -> std::shared_ptr<TranscriptionEngine> {
                                              models.push_back(std::nullopt);
                                              engines.push_back(std::make_shared<RecordingTranscriptionEngine>());
                                              return engines.back();
                                          }}};

    std::vector<double> publishedLevels;
    void recordLevels()
    {
        QObject::connect(&capture, &VoiceCaptureEngine::levelChanged, [this](double v) { publishedLevels.push_back(v); });
    }
    // Lets the main thread's level timer run once.
    void publish() { queue.advance(VoiceCaptureEngine::levelPublishInterval); }
    // Delivers buffers from a thread of their own, as the microphone does.
    void deliverOnAudioThread(float value, int count)
    {
        std::thread audio([&] {
            for (int i = 0; i < count; ++i)
                microphone.deliverConstant(value);
        });
        // Joined before returning, so all deliveries are over when the test goes on, and its
        // checks do not race with them.
        audio.join();
    }
};

TEST_F(VoiceCaptureEngineTest, eachBufferSmoothsTheLevelAndTheMainThreadPublishesIt)
{
    recordLevels();
    ASSERT_TRUE(capture.start());
    std::thread::id publishedOn;
    QObject::connect(&capture, &VoiceCaptureEngine::levelChanged, [&] { publishedOn = std::this_thread::get_id(); });
    // A rising level moves 65% of the way to the new value with each buffer: 0.65 × 1 = 0.65, then
    // 0.65 + 0.65 × 0.35 = 0.8775, then 0.8775 + 0.65 × 0.1225 = 0.957125.
    const double rising[] = {0.65, 0.8775, 0.957125};
    for (size_t i = 0; i < std::size(rising); ++i) {
        deliverOnAudioThread(1.0f, 1);
        EXPECT_EQ(publishedLevels.size(), i); // nothing published off the main thread
        publish();
        EXPECT_NEAR(capture.level(), rising[i], 1e-12);
    }
    EXPECT_EQ(publishedOn, std::this_thread::get_id());
    deliverOnAudioThread(0.0f, 1);
    publish();
    // Falling is slower than rising: a silent buffer leaves 72% of the level, here about 0.689.
    EXPECT_NEAR(capture.level(), 0.957125 * 0.72, 1e-12);
}

// Opened ahead (at the first tap of a double tap), the microphone hands what it heard before the
// start to the recording's engine first, in order, and only once the engine has started.
TEST_F(VoiceCaptureEngineTest, aMicrophoneOpenedAheadGivesTheRecordingWhatItHeardBeforeTheStart)
{
    capture.prepareMicrophone();
    ASSERT_TRUE(microphone.isOpenAhead());
    // The pre-roll in whole buffers, at 1024 frames each and 48000 frames a second. Five more than
    // that are delivered, each carrying its own index as its value, so the oldest five, 0 to 4,
    // must have been discarded and the first one heard is 5.
    const int preRollBuffers = static_cast<int>(std::ceil(platform::AudioInput::preRollSeconds * 48000 / 1024));
    for (int i = 0; i < preRollBuffers + 5; ++i)
        microphone.deliverConstant(static_cast<float>(i));
    ASSERT_TRUE(capture.start());
    deliverOnAudioThread(1000.0f, 1);
    ASSERT_EQ(engines.size(), 1u);
    const std::vector<float> heard = engines[0]->firstSamples();
    EXPECT_EQ(engines[0]->appendedBeforeStart(), 0) << "audio went to an engine that had not started";
    // The extra one is the live buffer delivered after the start, which must come behind the whole
    // pre-roll.
    ASSERT_EQ(heard.size(), static_cast<size_t>(preRollBuffers) + 1);
    for (int i = 0; i < preRollBuffers; ++i)
        EXPECT_EQ(heard[static_cast<size_t>(i)], static_cast<float>(i + 5)) << "buffer " << i;
    EXPECT_EQ(heard.back(), 1000.0f);
}

TEST_F(VoiceCaptureEngineTest, aMicrophoneOpenedAheadWithoutARecordingIsClosedAgain)
{
    capture.prepareMicrophone();
    ASSERT_TRUE(microphone.isOpenAhead());
    // Checked on both sides of the limit: still open 0.01 s before the lifetime ends, closed when
    // it is reached.
    queue.advance(VoiceCaptureEngine::openAheadLifetime - 0.01);
    EXPECT_TRUE(microphone.isOpenAhead());
    queue.advance(0.01);
    EXPECT_FALSE(microphone.isOpenAhead());
    EXPECT_EQ(microphone.startCount(), 0);
}

TEST_F(VoiceCaptureEngineTest, aRecordingTakesOverTheMicrophoneOpenedAheadAndItsExpiryIsOff)
{
    capture.prepareMicrophone();
    ASSERT_TRUE(capture.start());
    // Twice the lifetime, so an expiry timer that the start had not called off would have fired by
    // now.
    queue.advance(VoiceCaptureEngine::openAheadLifetime * 2);
    EXPECT_TRUE(microphone.hasTap()) << "the expiry closed a running recording";
}

TEST_F(VoiceCaptureEngineTest, aLostMicrophoneIsToldOnTheMainThreadForItsOwnRecordingOnly)
{
    std::vector<platform::AudioInputLoss> losses;
    QObject::connect(&capture, &VoiceCaptureEngine::microphoneLost, [&](platform::AudioInputLoss loss) {
        EXPECT_TRUE(queue.isMainThread());
        losses.push_back(loss);
    });
    ASSERT_TRUE(capture.start());
    std::thread audio([&] { microphone.loseMicrophone(platform::AudioInputLoss::soundServerStopped); });
    audio.join();
    // The audio thread has only posted the loss. The signal is sent when the main queue runs, so
    // its listeners need no lock.
    EXPECT_TRUE(losses.empty());
    queue.runUntilIdle();
    EXPECT_EQ(losses, std::vector<platform::AudioInputLoss>{platform::AudioInputLoss::soundServerStopped});
}

TEST_F(VoiceCaptureEngineTest, aStartFailureKeepsItsCause)
{
    microphone.setStartFailure("no server", platform::AudioInputFailure::soundServerNotRunning);
    EXPECT_FALSE(capture.start());
    EXPECT_EQ(capture.startFailure(), platform::AudioInputFailure::soundServerNotRunning);
}

TEST_F(VoiceCaptureEngineTest, buffersBetweenTwoPublishesAreEachSmoothedIn)
{
    ASSERT_TRUE(capture.start());
    deliverOnAudioThread(1.0f, 3);
    publish();
    // Three buffers and one publish give the same value as three buffers published one by one, so
    // smoothing goes by buffer and not by publish. Taking in only the latest buffer would give
    // 0.65.
    EXPECT_NEAR(capture.level(), 0.957125, 1e-12);
}

TEST_F(VoiceCaptureEngineTest, theAudioThreadPostsNoWorkToTheMainQueuePerBuffer)
{
    // A work item per buffer allocates on the audio thread and takes the main queue's lock.
    ASSERT_TRUE(capture.start());
    platform::waitForBackgroundWork(); // the readiness record's warm-up answers first
    queue.runUntilIdle();
    // A precondition for the check below: with other work still pending, the count after the fifty
    // buffers would say nothing about them.
    ASSERT_EQ(queue.pendingCount(), 0);
    deliverOnAudioThread(0.5f, 50);
    EXPECT_EQ(queue.pendingCount(), 0);
    publish();
    // The level still gets across, because the timer on the main thread picks up what the audio
    // thread left for it.
    EXPECT_GT(capture.level(), 0.0);
}

TEST_F(VoiceCaptureEngineTest, everyBufferReachesTheEngineOnTheAudioThread)
{
    ASSERT_TRUE(capture.start());
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        microphone.deliverConstant(0.1f);
        microphone.deliver({nullptr, 0, 1, 48000}); // no samples: engine only, level unchanged
    });
    audio.join();
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->appendedBuffers(), 2);
    EXPECT_EQ(engines[0]->appendThreads(), (std::vector<std::thread::id>{audioThread, audioThread}));
    publish();
    // A constant 0.1 stands at 0.75 on the meter's scale, and the first rise from zero takes 65%
    // of that, 0.4875. Had the empty buffer counted as silence, the level would have dropped to
    // 0.351.
    EXPECT_NEAR(capture.level(), 0.75 * 0.65, 1e-5);
}

TEST_F(VoiceCaptureEngineTest, stopCaptureZeroesTheLevelAtOnceAndKeepsTheSeconds)
{
    ASSERT_TRUE(capture.start());
    deliverOnAudioThread(1.0f, 1);
    queue.advance(2.5);
    EXPECT_GT(capture.level(), 0.0);
    capture.stopCapture();
    EXPECT_EQ(capture.level(), 0.0);
    // Only whole seconds count, so 2.5 s reads as 2. The value outlives the stop and goes back to
    // 0 with the next start.
    EXPECT_EQ(capture.elapsedSeconds(), 2);
    EXPECT_FALSE(microphone.hasTap());
    EXPECT_FALSE(microphone.deliverConstant(1.0f)); // no tap: nothing more arrives
    queue.advance(5);
    EXPECT_EQ(capture.elapsedSeconds(), 2);
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(capture.elapsedSeconds(), 0);
}

TEST_F(VoiceCaptureEngineTest, aLevelNotYetPublishedWhenTheMicrophoneStopsLeavesTheMeterAtZero)
{
    ASSERT_TRUE(capture.start());
    deliverOnAudioThread(1.0f, 2); // their level is not yet published
    capture.stopCapture();
    // Time for many publishes: a level timer still running after the stop would bring up the two
    // buffers' 0.8775 here.
    queue.advance(1);
    EXPECT_EQ(capture.level(), 0.0);
    ASSERT_TRUE(capture.start());
    deliverOnAudioThread(1.0f, 1);
    publish();
    // Smoothing state carried over from the first recording would show here, as 0.957125 after a
    // third full-scale buffer.
    EXPECT_NEAR(capture.level(), 0.65, 1e-12); // the next recording rises from 0
}

// --- lifecycle --------------------------------------------------------------------------

TEST_F(VoiceCaptureEngineTest, startTwiceInstallsOneTapAndOneEngine)
{
    EXPECT_TRUE(capture.start());
    // A start during a recording answers true and changes nothing. A second tap would hand over
    // the same audio twice.
    EXPECT_TRUE(capture.start());
    EXPECT_EQ(microphone.startCount(), 1);
    EXPECT_EQ(microphone.tapsInstalled(), 1);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->startCount(), 1);
    EXPECT_TRUE(capture.isRunning());
}

TEST_F(VoiceCaptureEngineTest, startsTheEngineWithTheTranscriptionLocale)
{
    ASSERT_TRUE(capture.start());
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->startedWith(), AppSettings::transcriptionLocale());
    // Whether a dictation is in progress is the session's to say, not the recorder's.
    EXPECT_FALSE(TranscriptionReadiness::shared().dictationInProgress());
}

TEST_F(VoiceCaptureEngineTest, stopWithoutARecordingAnswersNothing)
{
    std::optional<CaptureResult> result;
    capture.stop([&](const CaptureResult& r) { result = r; });
    // The callback has already run when stop returns, without any queue work, so a caller is
    // answered even when there was nothing to stop.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CaptureResult::nothing());
}

TEST_F(VoiceCaptureEngineTest, aFailedStartLogsAndLeavesNothingAttached)
{
    microphone.setStartFailure("no audio input device is available");
    // Output is captured from before the start, since the failure is logged while start runs.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(capture.start());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VoiceCaptureEngine: failed to start engine: no audio input device is available\n");
    EXPECT_FALSE(capture.isRunning());
    EXPECT_FALSE(microphone.hasTap());
    // An engine was made although the microphone failed, but it was not started. The stop below
    // must answer by itself, because waiting for such an engine could last forever.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->startCount(), 0);
    std::optional<CaptureResult> result;
    capture.stop([&](const CaptureResult& r) { result = r; });
    EXPECT_EQ(result, CaptureResult::nothing()); // the never-started engine is not asked
    EXPECT_FALSE(engines[0]->stopRequested());
}

TEST_F(VoiceCaptureEngineTest, whatTheEngineHeardArrivesOnTheMainThreadOnce)
{
    ASSERT_TRUE(capture.start());
    int calls = 0;
    std::optional<CaptureResult> result;
    std::thread::id deliveredOn;
    capture.stop([&](const CaptureResult& r) {
        ++calls;
        result = r;
        deliveredOn = std::this_thread::get_id();
    });
    // The recording counts as over as soon as stop returns, while its text is still to come.
    EXPECT_FALSE(capture.isRunning());
    ASSERT_TRUE(engines[0]->stopRequested());
    std::thread engineThread([&] { engines[0]->deliver("hello there"); });
    engineThread.join();
    // The engine has answered on its own thread, but the callback waits for the main queue and so
    // never runs on that thread.
    EXPECT_EQ(calls, 0);
    queue.runUntilIdle();
    EXPECT_EQ(calls, 1);
    // The words as the recogniser gave them: the session cleans them up.
    EXPECT_EQ(result, CaptureResult::transcript("hello there", TranscriptSource::builtInRecognizer));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

// One raw answer and what the recorder must make of it. Runs of blanks and line breaks shrink to
// one space and the ends are trimmed, so an answer of blanks alone becomes nothing. A leading
// warning sign turns the answer into a notice and is taken off its text.
struct AnswerCase {
    const char* name;
    QString delivered;
    CaptureResult::Kind kind;
    QString text;
};

// The base is a plain fixture, so the table's rows come in through WithParamInterface.
class EngineAnswers : public VoiceCaptureEngineTest, public ::testing::WithParamInterface<AnswerCase> {};

// The last argument turns each row's name into the test's suffix. GoogleTest requires these to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineAnswers,
    ::testing::Values(
        AnswerCase{"words", "i think so", CaptureResult::Kind::transcript, "i think so"},
        // A recogniser's own line breaks and runs of blanks are no one's intent: were they
        // kept, a trailing one would press Enter in a terminal.
        AnswerCase{"recognisersLineBreaks", " i think\n so \r\n", CaptureResult::Kind::transcript, "i think so"},
        AnswerCase{"onlyBlanks", " \n\t ", CaptureResult::Kind::nothing, ""},
        AnswerCase{"empty", "", CaptureResult::Kind::nothing, ""},
        AnswerCase{"notice", "⚠️ The recognizer isn't available right now for en-US. Try again",
                   CaptureResult::Kind::notice, "The recognizer isn't available right now for en-US. Try again"},
        // Only a leading sign makes a notice.
        AnswerCase{"signInside", "it said ⚠️ there", CaptureResult::Kind::transcript, "it said ⚠️ there"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(EngineAnswers, areTakenApartOnceIntoWordsNothingOrANotice)
{
    const auto& c = GetParam();
    ASSERT_TRUE(capture.start());
    std::optional<CaptureResult> result;
    capture.stop([&](const CaptureResult& r) { result = r; });
    engines[0]->deliver(c.delivered);
    queue.runUntilIdle();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind(), c.kind);
    EXPECT_EQ(result->text(), c.text);
}

TEST_F(VoiceCaptureEngineTest, resetMetersAnnouncesZerosAtOnceAndTheStartAddsNone)
{
    ASSERT_TRUE(capture.start());
    queue.advance(2.0);
    capture.stopCapture();
    ASSERT_EQ(capture.elapsedSeconds(), 2);
    std::vector<int> seconds;
    std::vector<double> levels;
    // Connected after the stop, so the two lists hold only what the reset and the following start
    // announce.
    QObject::connect(&capture, &VoiceCapture::elapsedSecondsChanged, [&](int s) { seconds.push_back(s); });
    QObject::connect(&capture, &VoiceCapture::levelChanged, [&](double v) { levels.push_back(v); });
    capture.resetMeters();
    EXPECT_EQ(capture.elapsedSeconds(), 0);
    EXPECT_EQ(seconds, std::vector<int>{0});
    EXPECT_EQ(levels, std::vector<double>{0.0}) << "announced even though the level was zero already";
    ASSERT_TRUE(capture.start());
    // Still a single entry: the seconds already stand at 0 when the recording starts, so there is
    // no change to announce.
    EXPECT_EQ(seconds, std::vector<int>{0});
}

TEST_F(VoiceCaptureEngineTest, secondsCountToTheFiveMinuteLimit)
{
    std::vector<int> announced;
    QObject::connect(&capture, &VoiceCaptureEngine::elapsedSecondsChanged, [&](int s) { announced.push_back(s); });
    ASSERT_TRUE(capture.start());
    // The two steps end at 0.999 s and 300.001 s, a millisecond short of the first second and past
    // the last, so rounding in the sums cannot decide the outcome.
    queue.advance(0.999);
    EXPECT_EQ(capture.elapsedSeconds(), 0);
    queue.advance(299.002);
    EXPECT_EQ(capture.elapsedSeconds(), 300);
    // Together with the first and last values this fits one announcement for each second from 1 to
    // 300, although a single step of the clock covers nearly all of them. The 0 at the start is
    // not announced.
    ASSERT_EQ(announced.size(), 300u);
    EXPECT_EQ(announced.back(), 300); // what the session controller ends the recording on
    EXPECT_EQ(announced.front(), 1);
}

TEST_F(VoiceCaptureEngineTest, buffersAfterTheObjectIsGoneDoNothing)
{
    // A second recorder beside the fixture's, on the heap so that the test can delete it in the
    // middle of a recording. Its fallback factory may be null because its model factory gives an
    // engine for any model.
    auto* transient = new VoiceCaptureEngine(
        VoiceCaptureEngine::EngineFactory{[this](TranscriptionModel) -> std::shared_ptr<TranscriptionEngine> {
                                              engines.push_back(std::make_shared<RecordingTranscriptionEngine>());
                                              return engines.back();
                                          },
                                          nullptr});
    ASSERT_TRUE(transient->start());
    microphone.deliverConstant(1.0f); // a level hop is now queued
    // Deletion has to take the tap off the microphone, or the next buffer would call into an
    // object that no longer exists.
    delete transient;
    EXPECT_FALSE(microphone.hasTap());
    queue.runUntilIdle(); // the queued hop finds no object and does nothing
    SUCCEED();
}

// --- permissions ------------------------------------------------------------------------

struct PermissionCase {
    const char* name;
    AuthorizationStatus speech;
    bool microphone;
    // True only if both answers allow it. For speech, a denied and a restricted status count alike
    // as a refusal.
    bool granted;
};

// No recorder is needed here: requestPermissions is static, so a queue and the scripted answers
// are enough.
class Permissions : public ::testing::TestWithParam<PermissionCase> {};

INSTANTIATE_TEST_SUITE_P(Answers, Permissions,
                         ::testing::Values(PermissionCase{"both", AuthorizationStatus::authorized, true, true},
                                           PermissionCase{"speechDenied", AuthorizationStatus::denied, true, false},
                                           PermissionCase{"speechRestricted", AuthorizationStatus::restricted, true, false},
                                           PermissionCase{"microphoneDenied", AuthorizationStatus::authorized, false,
                                                          false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Permissions, asksBothAndAnswersOnTheMainThread)
{
    VirtualMainQueue queue;
    ScriptedCapturePermissions permissions;
    permissions.setSpeechAnswer(GetParam().speech);
    permissions.setMicrophoneAnswer(GetParam().microphone);
    std::optional<bool> answer;
    std::thread::id answeredOn;
    VoiceCaptureEngine::requestPermissions([&](bool granted) {
        answer = granted;
        answeredOn = std::this_thread::get_id();
    });
    // The answer comes through the callback, so the queue is run until it is there instead of for
    // a fixed time.
    ASSERT_TRUE(queue.runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, GetParam().granted);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_EQ(permissions.speechRequests(), 1);
    EXPECT_EQ(permissions.microphoneRequests(), 1); // asked even after a refusal
}

// --- engine choice ----------------------------------------------------------------------

struct VerdictCase {
    const char* name;
    TranscriptionModel selected;
    // Missing files outrank a good verdict: with this false, even a selected model marked ready
    // gives way to the platform one.
    bool bothOnDisk;
    // The model that `isReady` speaks about, or empty while there is no verdict. A bad verdict
    // counts only against its own model: with parakeet selected, "parakeet, not ready" leads to
    // apple, but "whisper, not ready" leaves parakeet in use.
    std::optional<TranscriptionModel> readyModel;
    bool isReady;
    TranscriptionModel used;
};

class ModelForRecording : public ::testing::TestWithParam<VerdictCase> {};

constexpr auto apple = TranscriptionModel::appleOnDevice;
constexpr auto parakeet = TranscriptionModel::parakeetLocal;
constexpr auto whisper = TranscriptionModel::whisperLocal;

INSTANTIATE_TEST_SUITE_P(Verdicts, ModelForRecording,
                         ::testing::Values(VerdictCase{"platformAlways", apple, false, apple, false, apple},
                                           VerdictCase{"localUndecided", parakeet, true, std::nullopt, false, parakeet},
                                           VerdictCase{"localReady", whisper, true, whisper, true, whisper},
                                           VerdictCase{"localGivenUp", parakeet, true, parakeet, false, apple},
                                           VerdictCase{"otherModelGivenUp", parakeet, true, whisper, false, parakeet},
                                           VerdictCase{"oneModelMissing", whisper, false, std::nullopt, false, apple},
                                           VerdictCase{"missingEvenWhenReady", parakeet, false, parakeet, true, apple}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ModelForRecording, triesALocalModelUnlessMissingOrGivenUp)
{
    const auto& c = GetParam();
    // The rule is tried here on its four inputs alone; the EngineChoice tests run it through a
    // real start with files and settings.
    EXPECT_EQ(VoiceCaptureEngine::modelForRecording(c.selected, c.bothOnDisk, c.readyModel, c.isReady), c.used);
}

// A stored setting and the weights on disk, with the model the recording must ask for and the
// exact text it logs, which is empty when no fallback is taken.
struct ChoiceCase {
    const char* name;
    QString stored;
    bool parakeetOnDisk;
    bool whisperOnDisk;
    TranscriptionModel used;
    QString log;
};

class EngineChoice : public VoiceCaptureEngineTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Includes the line's end, because the captured output is compared as a whole.
const QString unreachable = QStringLiteral(" is unreachable — using Apple On-Device for this recording\n");

// In the last row Whisper is selected and its weights are present, but Parakeet's are not, so the
// recording falls back to the platform model.
INSTANTIATE_TEST_SUITE_P(Models, EngineChoice,
                         ::testing::Values(ChoiceCase{"platform", "appleOnDevice", false, false, apple, ""},
                                           ChoiceCase{"parakeetWithBothModels", "parakeetLocal", true, true, parakeet, ""},
                                           ChoiceCase{"whisperWithBothModels", "whisperLocal", true, true, whisper, ""},
                                           ChoiceCase{"whisperAloneOnDisk", "whisperLocal", false, true, apple,
                                                      "VoiceCaptureEngine: whisperLocal" + unreachable}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EngineChoice, usesALocalModelOnlyWhenBothAreOnDisk)
{
    const auto& c = GetParam();
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    if (c.parakeetOnDisk)
        data.installParakeetWeights();
    if (c.whisperOnDisk)
        data.installWhisperWeights();
    // The recorder was built before this body ran, so the files and settings put in place here
    // take effect only because start looks them up itself.
    defaults.setObject(AppSettings::Keys::transcriptionModel, c.stored);
    defaults.setObject(AppSettings::Keys::modelChosenByUser, true);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()), c.log);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], c.used);
    EXPECT_EQ(AppSettings::transcriptionModel().rawValue(), c.stored); // the setting is not changed

    // The words say which recogniser heard them, for the text rules.
    std::optional<CaptureResult> result;
    capture.stop([&](const CaptureResult& r) { result = r; });
    engines[0]->deliver("some words");
    queue.runUntilIdle();
    ASSERT_TRUE(result.has_value());
    // The source follows the model that was used, not the one selected: a whisperLocal setting
    // that fell back is reported as the built-in recogniser.
    EXPECT_EQ(result->source(), c.used == apple ? TranscriptSource::builtInRecognizer : TranscriptSource::localModel);
}

TEST_F(VoiceCaptureEngineTest, aModelWithoutAnEngineFallsBackToThePlatformEngine)
{
    modelGivesEngine = false;
    ASSERT_TRUE(capture.start());
    // The first entry is the selected model, refused with null; the empty second one is the
    // request to the fallback factory. The recording then runs on that factory's engine alone.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1], std::nullopt);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->startCount(), 1);
}

} // namespace
