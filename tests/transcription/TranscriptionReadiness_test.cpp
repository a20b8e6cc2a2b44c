/*
 * Drives the warm-up of the built-in recogniser with a fake recogniser factory and a virtual
 * clock, so retry delays pass without real waiting. A test starts a warm-up through
 * beginWarmingIfNeeded or keepWarm, lets finishWarmUp run the main queue until the outcome has
 * arrived, then reads the readiness state and the number of recognisers made. The attempts run on
 * a real worker thread, so their results are checked after finishWarmUp. The recogniser cache
 * belongs to the engine class and outlives a test, which is why the fixture resets it at both
 * ends.
 */
#include "transcription/TranscriptionReadiness.h"

#include "platform/BackgroundQueues.h"
#include "settings/AppSettings.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/FakeSpeechRecognizers.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// With no local model on disk (the private test home has none) the selected model is always
// the built-in recogniser.
class TranscriptionReadinessTest : public ::testing::Test {
protected:
    TranscriptionReadinessTest()
    {
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
        catalog.setSupportedLocales({"en-US"});
        catalog.setOnDeviceLocales({"en-US"});
        // Records each published value. The flag is and-ed with its old value, so a single
        // announcement off the main thread turns it false for the rest of the test.
        QObject::connect(&readiness, &TranscriptionReadiness::isReadyChanged, [this](bool ready) {
            readyChanges.push_back(ready);
            readyChangesOnMain = readyChangesOnMain && queue.isMainThread();
        });
    }
    ~TranscriptionReadinessTest() override
    {
        // The wait comes before the reset so that a late worker cannot fill the cache again, and
        // before the members are destroyed, since a worker may still be using the fakes.
        platform::waitForBackgroundWork();
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    }

    // Lets the background warm-up finish and its outcome arrive on the main thread.
    void finishWarmUp()
    {
        // The limit bounds real waiting on the worker thread. ASSERT_TRUE returns from this helper
        // only, so after a timeout the calling test carries on and its own checks run.
        ASSERT_TRUE(queue.runUntil([this] { return !readiness.isWarming(); }, std::chrono::seconds(10)));
    }
    // Counts attempts, including those that give no recogniser: after failEveryRecognizer the
    // number still rises with each try.
    int recognizerCreations() const { return static_cast<int>(factory.callingThreads().size()); }
    void failEveryRecognizer()
    {
        // An empty list supports no locale. It differs from std::nullopt, which the retry test
        // sets later to let creation succeed again.
        factory.setSupportedLocales(QStringList{});
        factory.setDefaultLocale(std::nullopt);
    }

    // Declared first so that it exists before the objects below and is destroyed after them,
    // readiness included.
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeSpeechRecognizerCatalog catalog;
    FakeSpeechRecognizerFactory factory;
    TranscriptionReadiness readiness;
    std::vector<bool> readyChanges;
    bool readyChangesOnMain = true;
};

// Ready means the model is loaded, not only that a recogniser object could be made: the
// first dictation after launch must not wait for the model.
TEST_F(TranscriptionReadinessTest, TheBuiltInWarmUpLoadsTheModelAndAModelThatDoesNotLoadIsNotReady)
{
    // Making the recogniser here puts it in the cache, so the test holds the very object the
    // warm-up will use and can make its model fail before the first attempt.
    ASSERT_TRUE(AppleSpeechTranscriptionEngine::recognizer(QLocale("en_US")));
    FakeSpeechRecognizer& recognizer = *factory.made("en-US");
    recognizer.warmUpSucceeds = false;

    readiness.beginWarmingIfNeeded();
    finishWarmUp();
    EXPECT_EQ(recognizer.warmUps, 1);
    EXPECT_FALSE(readiness.isReady());
    EXPECT_EQ(readiness.retryCount(), 1) << "a model that did not load is tried again";

    recognizer.warmUpSucceeds = true;
    // The first retry is due one step after the failure. Moving the clock is enough to start it,
    // with no second call to beginWarmingIfNeeded.
    queue.advance(TranscriptionReadiness::retryDelayStep);
    finishWarmUp();
    EXPECT_EQ(recognizer.warmUps, 2);
    EXPECT_TRUE(readiness.isReady());
    EXPECT_EQ(factory.creationCount(), 1) << "the cached recogniser is the one warmed";
}

TEST_F(TranscriptionReadinessTest, TheBuiltInRecogniserIsMadeInTheBackgroundAndReadyIsPublishedOnTheMainThread)
{
    ASSERT_EQ(AppSettings::transcriptionModel(), TranscriptionModel::appleOnDevice);
    readiness.beginWarmingIfNeeded();
    // These checks do not depend on how fast the worker is: the outcome has to come through the
    // main queue, which has not run since the call.
    EXPECT_TRUE(readiness.isWarming());
    EXPECT_FALSE(readiness.isReady());
    EXPECT_FALSE(readiness.readyModel());

    finishWarmUp();
    EXPECT_TRUE(readiness.isReady());
    EXPECT_EQ(readiness.readyModel(), TranscriptionModel::appleOnDevice);
    EXPECT_EQ(readyChanges, std::vector<bool>{true});
    EXPECT_TRUE(readyChangesOnMain);
    ASSERT_EQ(factory.callingThreads().size(), 1u);
    EXPECT_NE(factory.callingThreads()[0], std::this_thread::get_id()) << "not made on the main thread";

    // Made once and cached for the first dictation.
    EXPECT_TRUE(AppleSpeechTranscriptionEngine::recognizer(QLocale("en_US")));
    EXPECT_EQ(recognizerCreations(), 1);

    readiness.beginWarmingIfNeeded();
    EXPECT_FALSE(readiness.isWarming()) << "nothing to do once ready";
}

TEST_F(TranscriptionReadinessTest, AWarmUpInFlightIsNotStartedTwice)
{
    readiness.beginWarmingIfNeeded();
    readiness.beginWarmingIfNeeded();
    finishWarmUp();
    EXPECT_EQ(recognizerCreations(), 1);
}

TEST_F(TranscriptionReadinessTest, AFailedWarmUpIsRetriedAfterFiveAndTenSecondsThenGivenUp)
{
    // Attempts fall at 0, 5 and 15 seconds of virtual time: the first failure waits 5 seconds, the
    // second 10, and the third ends the series.
    failEveryRecognizer();
    readiness.beginWarmingIfNeeded();
    finishWarmUp();
    EXPECT_EQ(recognizerCreations(), 1);
    EXPECT_FALSE(readiness.readyModel()) << "still undecided while retries remain";
    EXPECT_EQ(readiness.retryCount(), 1);

    // A fast worker may finish a retry within the same advance, so each retry is checked by
    // the attempts made before and after its moment, not by catching it mid-flight.
    queue.advance(4.9);
    EXPECT_FALSE(readiness.isWarming());
    EXPECT_EQ(recognizerCreations(), 1);
    queue.advance(0.1);
    finishWarmUp();
    EXPECT_EQ(recognizerCreations(), 2);
    EXPECT_EQ(readiness.retryCount(), 2);

    queue.advance(9.9);
    EXPECT_FALSE(readiness.isWarming());
    EXPECT_EQ(recognizerCreations(), 2);
    queue.advance(0.1);
    finishWarmUp();
    EXPECT_EQ(recognizerCreations(), 3);
    // Once given up, readyModel names the model while isReady stays false. Together they tell a
    // settled failure from one still being retried, where readyModel is empty.
    EXPECT_EQ(readiness.readyModel(), TranscriptionModel::appleOnDevice);
    EXPECT_FALSE(readiness.isReady()) << "given up";

    queue.advance(60);
    EXPECT_EQ(recognizerCreations(), 3) << "no more retries";

    // A later call (the next recording) makes one more attempt, without retries; a success
    // then makes the model ready.
    factory.setSupportedLocales(std::nullopt);
    readiness.beginWarmingIfNeeded();
    EXPECT_EQ(readiness.readyModel(), TranscriptionModel::appleOnDevice) << "the given-up outcome stands meanwhile";
    finishWarmUp();
    EXPECT_TRUE(readiness.isReady());
    EXPECT_EQ(readiness.retryCount(), 0);
    // The three failures published nothing, because readiness stayed false throughout; the one
    // entry comes from the last success.
    EXPECT_EQ(readyChanges, std::vector<bool>{true});
}

TEST_F(TranscriptionReadinessTest, AnotherAttemptAfterGivingUpHasNoRetries)
{
    failEveryRecognizer();
    readiness.beginWarmingIfNeeded();
    finishWarmUp();
    // Steps of 5 and 10 seconds use up both retries, so the first attempt and the two retries make
    // the three creations asserted below.
    queue.advance(5);
    finishWarmUp();
    queue.advance(10);
    finishWarmUp();
    ASSERT_EQ(recognizerCreations(), 3);

    readiness.beginWarmingIfNeeded();
    finishWarmUp();
    EXPECT_EQ(recognizerCreations(), 4);
    // A fresh series would have retried after 5 seconds, well inside this minute, and raised the
    // count above 4.
    queue.advance(60);
    EXPECT_EQ(recognizerCreations(), 4);
    EXPECT_FALSE(readiness.isReady());
}

TEST_F(TranscriptionReadinessTest, KeepWarmLeavesARunningDictationAlone)
{
    std::vector<bool> changes;
    QObject::connect(&readiness, &TranscriptionReadiness::dictationInProgressChanged,
                     [&](bool inProgress) { changes.push_back(inProgress); });
    readiness.setDictationInProgress(true);
    // Setting the same value again must not be announced: the list checked below holds one true
    // and one false.
    readiness.setDictationInProgress(true);
    // keepWarm gives way to a dictation, whereas beginWarmingIfNeeded starts a warm-up even while
    // one is in progress, as the next test shows.
    readiness.keepWarm();
    EXPECT_FALSE(readiness.isWarming());
    EXPECT_EQ(recognizerCreations(), 0);

    readiness.setDictationInProgress(false);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    readiness.keepWarm();
    EXPECT_TRUE(readiness.isWarming()) << "the built-in recogniser is warmed";
    readiness.keepWarm();
    finishWarmUp();
    EXPECT_EQ(recognizerCreations(), 1) << "not while a warm-up runs";
    EXPECT_TRUE(readiness.isReady());
}

TEST_F(TranscriptionReadinessTest, ADictationDoesNotHoldBackTheWarmUpItAsksFor)
{
    // The capture engine sets dictationInProgress and then asks for a warm-up.
    readiness.setDictationInProgress(true);
    readiness.beginWarmingIfNeeded();
    finishWarmUp();
    EXPECT_TRUE(readiness.isReady());
}

TEST(TranscriptionReadinessShared, IsOneInstance)
{
    EXPECT_EQ(&TranscriptionReadiness::shared(), &TranscriptionReadiness::shared());
}

} // namespace
