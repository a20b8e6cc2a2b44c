#include "transcription/TranscriptionWarmup.h"

#include "settings/AppSettings.h"
#include "transcription/TranscriptionReadiness.h"

#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/FakeSpeechRecognizers.h"
#include "doubles/FakeWakeNotifier.h"
#include "platform/BackgroundQueues.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

namespace {

// The launch warm-up and the periodic checks, with the shared readiness record talking to a
// scripted client and the installer's launch check answered by the test.
class TranscriptionWarmupTest : public ::testing::Test {
protected:
    TranscriptionWarmupTest()
    {
        data.installBothModels();
        AppSettings::setTranscriptionModel(TranscriptionModel::parakeetLocal);
        TranscriptionReadiness& r = TranscriptionReadiness::shared();
        saved = LocalASRServiceCalls::live();
        r.setServiceCalls({[](const QString&, ModelEngine, const std::optional<QString>&,
                              LocalASRServiceCalls::TranscriptionCompletion) {},
                           [this](ModelEngine engine, const std::optional<QString>&, std::function<void(bool)> answer) {
                               warmUps.push_back(modelEngineName(engine));
                               pendingWarmUp = std::move(answer);
                           },
                           [this](std::function<void(const ServiceWarmth&)> answer) {
                               ++warmthQuestions;
                               pendingWarmth = std::move(answer);
                           }});
        neighbours.ensureUpToDateAtLaunch = [this](std::function<void()> completion) {
            ++launchChecks;
            launchCheckDone = std::move(completion);
        };
        neighbours.localModelsDownloaded = [this] { return modelsDownloaded; };
        neighbours.isResetting = [this] { return resetting; };
    }
    ~TranscriptionWarmupTest() override
    {
        // The shared record outlives the test: leave it as a fresh process would have it.
        TranscriptionReadiness& r = TranscriptionReadiness::shared();
        if (pendingWarmUp)
            pendingWarmUp(false);
        r.setServiceCalls(saved);
        r.setDictationInProgress(false);
    }

    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    TemporaryDataFolder data;
    FakeWakeNotifier wake;
    TranscriptionWarmup warmup; // this test's own, gone with its timer and observer before the queue
    TranscriptionWarmup::Neighbours neighbours;
    LocalASRServiceCalls saved;
    std::vector<QString> warmUps;
    std::function<void(bool)> pendingWarmUp;
    int warmthQuestions = 0;
    std::function<void(const ServiceWarmth&)> pendingWarmth;
    int launchChecks = 0;
    std::function<void()> launchCheckDone;
    bool modelsDownloaded = true;
    bool resetting = false;
};

TEST_F(TranscriptionWarmupTest, AfterAQuarterSecondAndTheLaunchCheckTheSelectedModelWarms)
{
    warmup.start(neighbours);
    queue.advance(0.24);
    EXPECT_EQ(launchChecks, 0);
    queue.advance(0.01);
    ASSERT_EQ(launchChecks, 1);
    EXPECT_TRUE(warmUps.empty()) << "warmed before the service files were up to date";
    launchCheckDone();
    EXPECT_EQ(warmUps, std::vector<QString>{"parakeet"});
}

// Until both local models are on disk the built-in recogniser serves every dictation: its
// decoder loads at launch, before the service files are checked, so the first dictation does
// not wait for the model.
TEST_F(TranscriptionWarmupTest, WithALocalModelMissingOnlyTheBuiltInRecogniserIsPrepared)
{
    FakeSpeechRecognizerCatalog catalog;
    FakeSpeechRecognizerFactory recognizers;
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    modelsDownloaded = false;
    warmup.start(neighbours);
    queue.advance(0.25);
    platform::waitForBackgroundWork();
    const auto recognizer = std::dynamic_pointer_cast<FakeSpeechRecognizer>(
        AppleSpeechTranscriptionEngine::recognizer(AppSettings::transcriptionLocale()));
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(recognizer->warmUps.load(), 1) << "the decoder waited for the service files";
    launchCheckDone();
    EXPECT_TRUE(warmUps.empty());
    queue.advance(TranscriptionWarmup::keepWarmInterval * 3);
    EXPECT_EQ(warmthQuestions, 0) << "keep-warm checks without both models";
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
}

TEST_F(TranscriptionWarmupTest, TheServiceIsCheckedEvery45SecondsExceptDuringAReset)
{
    warmup.start(neighbours);
    queue.advance(0.25);
    launchCheckDone();
    pendingWarmUp(true);
    pendingWarmUp = nullptr;
    queue.advance(44.5);
    EXPECT_EQ(warmthQuestions, 0);
    queue.advance(0.5);
    EXPECT_EQ(warmthQuestions, 1);
    pendingWarmth(ServiceWarmth::withEngines({{"parakeet", true}}));
    EXPECT_EQ(warmUps.size(), 2u) << "Parakeet resident: one keep-warm clip";
    resetting = true;
    queue.advance(45);
    EXPECT_EQ(warmthQuestions, 1);
    resetting = false;
    queue.advance(45);
    EXPECT_EQ(warmthQuestions, 2);
}

TEST_F(TranscriptionWarmupTest, EachWakeChecksOnceAndALaunchTwiceKeepsOneObserverAndOneTimer)
{
    warmup.start(neighbours);
    warmup.start(neighbours);
    EXPECT_EQ(wake.observerCount(), 1);
    queue.advance(0.25);
    for (int i = 0; i < launchChecks; ++i)
        launchCheckDone();
    // The shared record may still be ready from an earlier test; then nothing is warmed.
    if (pendingWarmUp)
        std::exchange(pendingWarmUp, nullptr)(true);
    wake.wake();
    EXPECT_EQ(warmthQuestions, 1);
    pendingWarmth(ServiceWarmth::unknownAnswer());
    wake.wake();
    EXPECT_EQ(warmthQuestions, 2);
    pendingWarmth(ServiceWarmth::unknownAnswer());
    queue.advance(45);
    EXPECT_EQ(warmthQuestions, 3) << "one timer, not two";
}

// A warm-up that goes takes its observer, its timer and its pending launch step with it: a
// second one made after it (a test, a new start) is the only one heard.
TEST_F(TranscriptionWarmupTest, AWarmUpThatGoesLeavesNoObserverTimerOrLaunchStepBehind)
{
    {
        TranscriptionWarmup earlier;
        TranscriptionWarmup::warmAfterLaunch(neighbours);
        EXPECT_EQ(wake.observerCount(), 1);
    }
    EXPECT_EQ(wake.observerCount(), 0) << "the static start reached another warm-up, or the observer stayed";
    queue.advance(TranscriptionWarmup::keepWarmInterval * 2);
    EXPECT_EQ(launchChecks, 0) << "the launch step ran after its warm-up was gone";
    EXPECT_EQ(warmthQuestions, 0) << "the keep-warm timer outlived its warm-up";
    TranscriptionWarmup::warmAfterLaunch(neighbours);
    queue.advance(TranscriptionWarmup::launchDelay);
    EXPECT_EQ(launchChecks, 1) << "the fixture's warm-up is in use again";
}

} // namespace
