/*
 * Runs the transcription engine against fake recognisers and a virtual main queue, so time passes
 * when a test advances it. A test starts the engine, lets the fake tasks report partials, finals
 * or errors, and asks for a stop, whose callback collects the text in one list. Each segment is
 * one recognition task, so the number of tasks shows how often the engine began afresh. Many
 * checks step to just before a limit and then just past it. The recogniser cache is shared by all
 * engines, so the fixture clears it around each test.
 */
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "doubles/FakeSpeechRecognizers.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Compared whole with the delivered text, so a change of wording in the engine has to be made here
// too.
const QString kGaveUp = QStringLiteral(
    "⚠️ The built-in speech recognizer isn't responding. Try again in a moment — if it keeps happening, quit and "
    "reopen vantu dictate.");
// The locale appears with a hyphen although the tests start the engine with en_US.
const QString kUnavailableEnUS = QStringLiteral(
    "⚠️ The built-in speech recognizer isn't available right now for en-US. This is usually temporary — try again in a moment.");

// The cache is cleared in the constructor so that no recogniser of an earlier test is found, and
// in the destructor, whose body runs before the members go, so that it is emptied while the fake
// factory still exists.
class AppleSpeechTranscriptionEngineTest : public ::testing::Test {
protected:
    AppleSpeechTranscriptionEngineTest() { AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting(); }
    ~AppleSpeechTranscriptionEngineTest() override { AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting(); }

    void start() { engine->start(QLocale(QStringLiteral("en_US"))); }
    // Dereferences what the factory made for en-US, so a start() or a direct lookup must have come
    // first.
    FakeSpeechRecognizer& recognizer() { return *factory.made(QStringLiteral("en-US")); }
    // Tasks are numbered in the order they began, over all engines that share the recogniser:
    // task(1) is the second segment in a test with one engine.
    FakeRecognitionTask& task(size_t index) { return *recognizer().tasks().at(index); }
    size_t taskCount() { return recognizer().tasks().size(); }
    void stop()
    {
        // Appending rather than assigning lets a test see a second delivery as a second entry.
        engine->stop([this](const QString& text) { delivered.push_back(text); });
    }
    void appendFrames(int frames)
    {
        // Silent mono samples, as the tests count frames and ignore sound; 48000 frames are one
        // second. The vector lives until this method returns, so the pointer is good for the call
        // alone.
        std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
        engine->append(AudioBuffer{samples.data(), frames, 1, 48000});
    }

    // The engine is declared after the queue and the factory, so it is destroyed before them.
    VirtualMainQueue queue;
    FakeSpeechRecognizerFactory factory;
    std::shared_ptr<AppleSpeechTranscriptionEngine> engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    std::vector<QString> delivered;
};

// What the recogniser reports during a recording, then the text the stop delivers when the
// final result never comes (the 0.3-second time-out).
struct SegmentCase {
    const char* name;
    std::vector<QString> finishedSegments; // each reported as the final result of its task
    // When empty, no partial is reported and the last segment stays without a result.
    QString currentPartial;
    QString expected;
};

class SegmentJoining : public AppleSpeechTranscriptionEngineTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentJoining, JoinsTrimmedSegmentsWithSingleSpaces)
{
    const SegmentCase& c = GetParam();
    start();
    for (const QString& segment : c.finishedSegments) {
        // The same text comes first as a partial and then as a final: the final must replace the
        // partial, or each segment would appear twice.
        recognizer().currentTask().deliverPartial(segment);
        recognizer().currentTask().deliverFinal(segment);
    }
    // Every final result began a fresh segment.
    EXPECT_EQ(taskCount(), c.finishedSegments.size() + 1);
    if (!c.currentPartial.isEmpty())
        recognizer().currentTask().deliverPartial(c.currentPartial);

    stop();
    queue.advance(0.3);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], c.expected);
}

// In the blank case four finals make five tasks, but the two that trim to nothing add neither text
// nor a space, leaving "one two". With nothing said the stop still delivers, with an empty text.
INSTANTIATE_TEST_SUITE_P(Cases, SegmentJoining,
                         ::testing::Values(SegmentCase{"twoSegmentsAndAPartial",
                                                       {"  hello world ", "\nsecond part  "},
                                                       "third",
                                                       "hello world second part third"},
                                           SegmentCase{
                                               "blankSegmentsAddNoSpaces", {"one", "   ", "\n\t", "two"}, "", "one two"},
                                           SegmentCase{"partialIsTrimmedAtTheEnd", {"one"}, "  two  ", "one two"},
                                           SegmentCase{"nothingSaid", {}, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed task sends no final, so its last partial, "first words", is what gets kept. The final
// after the stop replaces "more" and is delivered without advancing the queue.
TEST_F(AppleSpeechTranscriptionEngineTest, AnErrorMidRecordingCommitsTheSegmentAndBeginsANewOne)
{
    start();
    task(0).deliverPartial("first words");
    task(0).deliverError("the recogniser hiccuped");
    ASSERT_EQ(taskCount(), 2u);
    EXPECT_TRUE(task(0).cancelled);
    task(1).deliverPartial("more");
    stop();
    task(1).deliverFinal("more words");
    EXPECT_EQ(delivered, std::vector<QString>{"first words more words"});
}

// Task 0 is over once its final arrives. If its later reports still counted, "stale" could
// overwrite "second", and the late final or error could begin a third task.
TEST_F(AppleSpeechTranscriptionEngineTest, ASupersededSegmentChangesNothing)
{
    start();
    task(0).deliverFinal("first");
    ASSERT_EQ(taskCount(), 2u);
    task(1).deliverPartial("second");

    task(0).deliverPartial("stale");
    task(0).deliverFinal("stale again");
    task(0).deliverError("late error");
    EXPECT_EQ(taskCount(), 2u);

    stop();
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{"first second"});
}

TEST_F(AppleSpeechTranscriptionEngineTest, StopBeforeAnyResultDeliversTheEmptyTextAfterTheTimeOut)
{
    start();
    stop();
    // The stop ends the request, which says that no more audio comes; the task itself is cancelled
    // once the time-out has passed.
    EXPECT_TRUE(task(0).request->ended);
    // 0.29 s and then 0.31 s after the stop bracket the 0.3 s limit.
    queue.advance(0.29);
    EXPECT_TRUE(delivered.empty());
    queue.advance(0.02);
    EXPECT_EQ(delivered, std::vector<QString>{""});
    EXPECT_TRUE(task(0).cancelled);
}

TEST_F(AppleSpeechTranscriptionEngineTest, AFinalResultAfterTheStopIsDeliveredOnceAndTheTimeOutFindsNothing)
{
    start();
    task(0).deliverPartial("hel");
    stop();
    queue.advance(0.1);
    task(0).deliverFinal("hello there");
    EXPECT_EQ(delivered, std::vector<QString>{"hello there"});

    task(0).deliverError("late error");
    task(0).deliverFinal("later still");
    // Runs well past the 0.3 s mark, so a time-out still pending from the stop would show up as a
    // second delivery.
    queue.advance(5);
    EXPECT_EQ(delivered, std::vector<QString>{"hello there"});
    EXPECT_EQ(taskCount(), 1u);
}

// The partial loses its trailing space on delivery, and the final that comes afterwards changes
// nothing.
TEST_F(AppleSpeechTranscriptionEngineTest, WhenTheTimeOutWinsTheLastPartialIsDelivered)
{
    start();
    task(0).deliverPartial("partial words ");
    stop();
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{"partial words"});
    task(0).deliverFinal("partial words finished");
    EXPECT_EQ(delivered.size(), 1u);
}

// The whole course without one result: start at 0 s, restart at 9 s, still waiting at 17 s, given
// up at 18 s. Each limit is counted from the latest start of a task.
TEST_F(AppleSpeechTranscriptionEngineTest, ASilentRecogniserIsRestartedOnceAndThenGivenUp)
{
    start();
    queue.advance(8.0); // the tick at 8 s is not more than 8 s after the start
    EXPECT_EQ(taskCount(), 1u);
    queue.advance(1.0);
    ASSERT_EQ(taskCount(), 2u) << "restarted at the first tick more than 8 s after the start";
    EXPECT_TRUE(task(0).cancelled);

    queue.advance(8.0);
    EXPECT_EQ(taskCount(), 2u);
    EXPECT_FALSE(task(1).cancelled);
    queue.advance(1.0);
    EXPECT_TRUE(task(1).cancelled) << "given up at the first tick more than 8 s after the restart";

    queue.advance(60.0);
    EXPECT_EQ(taskCount(), 2u) << "the watchdog is gone";

    // The message must survive this partial: once given up, the engine keeps its verdict.
    task(1).deliverPartial("too late"); // whatever the recogniser reports later
    stop();
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{kGaveUp});
}

// One result proves that the recogniser works, so later silence leads to new segments and not to
// giving up. With the result at 3 s the restarts fall at 12 s and 21 s, and the next 90 s bring
// ten more, which makes 13 tasks.
TEST_F(AppleSpeechTranscriptionEngineTest, AfterAFirstResultSilenceOnlyStartsFreshSegments)
{
    start();
    queue.advance(3.0);
    task(0).deliverPartial("hi");
    queue.advance(8.5); // t = 11.5: not more than 8 s since the result at 3 s... until the tick at 12
    EXPECT_EQ(taskCount(), 1u);
    queue.advance(0.5); // t = 12
    EXPECT_EQ(taskCount(), 2u);
    queue.advance(9.0); // t = 21
    EXPECT_EQ(taskCount(), 3u);
    queue.advance(90.0);
    EXPECT_EQ(taskCount(), 13u) << "a fresh segment every 9 s, never a give-up";

    stop();
    queue.advance(0.3);
    // The partial is committed at the first restart, and the empty segments after it add nothing.
    EXPECT_EQ(delivered, std::vector<QString>{"hi"});
}

TEST_F(AppleSpeechTranscriptionEngineTest, AnUnavailableRecogniserBeginsNoSegmentUntilItIsBack)
{
    start();
    task(0).deliverPartial("before");
    recognizer().available = false;
    // The text is committed although no new segment can begin, so "before" is still there at the
    // end.
    task(0).deliverFinal("before");
    EXPECT_EQ(taskCount(), 1u);
    // Long enough for the stall limit to pass twice while the recogniser is away; neither time may
    // a task begin.
    queue.advance(20.0);
    EXPECT_EQ(taskCount(), 1u);
    recognizer().available = true;
    queue.advance(9.0);
    EXPECT_EQ(taskCount(), 2u) << "the watchdog tries again at the next stall";
    task(1).deliverPartial("after");
    stop();
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{"before after"});
}

struct StartFailureCase {
    const char* name;
    // False means the factory can make no recogniser at all; true means there is one but it
    // reports itself unavailable.
    bool recognizerExists;
};

class StartFailure : public AppleSpeechTranscriptionEngineTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailure, TheStopDeliversTheUnavailableMessageAtOnce)
{
    if (GetParam().recognizerExists) {
        // This lookup puts a recogniser in the cache before the start, so there is one to switch
        // off and the start finds that same one.
        ASSERT_TRUE(AppleSpeechTranscriptionEngine::recognizer(QLocale("en_US")));
        recognizer().available = false;
    } else {
        // Both settings are needed, as an unsupported locale would otherwise fall back to the
        // default language's recogniser.
        factory.setSupportedLocales(QStringList{});
        factory.setDefaultLocale(std::nullopt);
    }
    start();
    appendFrames(1024); // dropped: no request
    stop();
    EXPECT_EQ(delivered, std::vector<QString>{kUnavailableEnUS}) << "on the caller's thread, without waiting";
    // Neither a time-out nor a watchdog may deliver a second time after the failed start.
    queue.advance(30);
    EXPECT_EQ(delivered.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFailure,
                         ::testing::Values(StartFailureCase{"noRecognizer", false}, StartFailureCase{"unavailable", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// No start has failed here, so the text is empty and not the unavailable message.
TEST_F(AppleSpeechTranscriptionEngineTest, StopWithoutStartDeliversTheEmptyTextAtOnce)
{
    stop();
    EXPECT_EQ(delivered, std::vector<QString>{""});
}

// The first task gets the 1024 frames sent before its final, the second the two lots of 512 sent
// after it. Audio before the start or after the delivery reaches neither.
TEST_F(AppleSpeechTranscriptionEngineTest, AudioGoesToTheCurrentSegmentsRequestOnly)
{
    appendFrames(100); // before the start: dropped
    start();
    appendFrames(1024);
    task(0).deliverFinal("one");
    appendFrames(512);
    appendFrames(512);
    EXPECT_EQ(task(0).request->appendedFrames(), 1024);
    EXPECT_EQ(task(1).request->appendedFrames(), 1024);

    stop();
    queue.advance(0.3);
    appendFrames(1024); // after the delivery: dropped
    EXPECT_EQ(task(1).request->appendedFrames(), 1024);
    EXPECT_TRUE(task(0).request->reportsPartials);
}

// A second start while running must not open another task, which would split the audio and the
// results.
TEST_F(AppleSpeechTranscriptionEngineTest, StartTwiceBeginsOneSegment)
{
    start();
    start();
    EXPECT_EQ(taskCount(), 1u);
}

// After the stop, the pending delivery has to keep the engine alive without its owner. The weak
// pointer shows both halves: still alive before the time-out, and gone afterwards, so no task or
// timer holds on to it.
TEST_F(AppleSpeechTranscriptionEngineTest, TheEngineLivesUntilItHasDeliveredEvenWhenItsOwnerLetGo)
{
    start();
    task(0).deliverPartial("kept");
    std::weak_ptr<AppleSpeechTranscriptionEngine> weak = engine;
    stop();
    engine.reset();
    EXPECT_FALSE(weak.expired());
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{"kept"});
    EXPECT_TRUE(weak.expired()) << "released once the text is out";
}

// Without a stop nothing is owed, so letting go must destroy the engine at once and cancel its
// task. A watchdog or result handler holding a strong reference would keep it alive and fail the
// first check.
TEST_F(AppleSpeechTranscriptionEngineTest, AnEngineDroppedWhileRunningLeavesNothingBehind)
{
    start();
    std::weak_ptr<AppleSpeechTranscriptionEngine> weak = engine;
    engine.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(factory.made("en-US")->tasks().at(0)->cancelled);
    queue.advance(30); // the watchdog's ticks find no engine
}

// Two engines give two tasks but one recogniser. The last lookup spells the locale with a hyphen
// and must still find the same cache entry.
TEST_F(AppleSpeechTranscriptionEngineTest, EnginesOfOneLocaleShareOneRecogniser)
{
    start();
    auto second = std::make_shared<AppleSpeechTranscriptionEngine>();
    second->start(QLocale("en_US"));
    EXPECT_EQ(factory.creationCount(), 1);
    EXPECT_EQ(recognizer().tasks().size(), 2u);
    EXPECT_EQ(AppleSpeechTranscriptionEngine::recognizer(QLocale("en-US")).get(), &recognizer());
}

// The German lookup falls back to the en-US recogniser. The second lookup must return the same
// object, with the creation count still at 1.
TEST_F(AppleSpeechTranscriptionEngineTest, AnUnsupportedLocaleUsesTheDefaultLanguagesRecogniserKeptUnderItsIdentifier)
{
    factory.setSupportedLocales(QStringList{"en-US"});
    auto first = AppleSpeechTranscriptionEngine::recognizer(QLocale("de_DE"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->localeIdentifier(), "en-US");
    EXPECT_EQ(AppleSpeechTranscriptionEngine::recognizer(QLocale("de_DE")), first);
    EXPECT_EQ(factory.creationCount(), 1);
}

// Remembering the failed lookup would make a passing lack of a recogniser last; once the locales
// are back, the same call must succeed.
TEST_F(AppleSpeechTranscriptionEngineTest, NoRecogniserAtAllIsNotCached)
{
    factory.setSupportedLocales(QStringList{});
    factory.setDefaultLocale(std::nullopt);
    EXPECT_FALSE(AppleSpeechTranscriptionEngine::recognizer(QLocale("fr_FR")));
    factory.setSupportedLocales(std::nullopt);
    EXPECT_TRUE(AppleSpeechTranscriptionEngine::recognizer(QLocale("fr_FR"))) << "tried again on the next call";
}

// Several threads may find the cache empty at the same moment. Whatever each of them makes, all
// must come away with the one recogniser that was stored, and a later lookup must return it too.
TEST_F(AppleSpeechTranscriptionEngineTest, CallersRacingForANewLocaleAllGetTheFirstStoredRecogniser)
{
    constexpr int callers = 8;
    // Sized before the threads start, so each writes its own element and the vector does not move;
    // the results are read after the joins.
    std::vector<std::shared_ptr<platform::SpeechRecognizer>> got(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&got, i] { got[i] = AppleSpeechTranscriptionEngine::recognizer(QLocale("it_IT")); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(got[0]);
    for (const auto& recognizer : got)
        EXPECT_EQ(recognizer, got[0]);
    EXPECT_EQ(AppleSpeechTranscriptionEngine::recognizer(QLocale("it_IT")), got[0]);
}

// The microphone stops some 0.4 s (the stop cue) before the stop is asked for; the last
// segment's final pass starts then, so it rarely needs the stop's 0.3 s at all.
TEST_F(AppleSpeechTranscriptionEngineTest,
       TheLastPassStartsWhenTheMicrophoneStopsAndAFinalThatCameMeanwhileIsDeliveredAtOnce)
{
    start();
    task(0).deliverFinal("first sentence");
    task(1).deliverPartial("second sent");
    // Ends the request of the running segment but delivers nothing: the text waits for the stop,
    // which brings the callback.
    engine->microphoneStopped();
    EXPECT_TRUE(task(1).request->ended) << "the last pass waits for the stop";
    queue.advance(0.2);
    task(1).deliverFinal("second sentence");
    EXPECT_EQ(taskCount(), 2u) << "no segment begins after the microphone stopped";
    EXPECT_TRUE(delivered.empty());

    queue.advance(0.2);
    stop();
    EXPECT_EQ(delivered, std::vector<QString>{"first sentence second sentence"}) << "no time-out to wait for";
    queue.advance(1.0);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(AppleSpeechTranscriptionEngineTest, AFinalStillOnTheWayAtTheStopGetsTheUsualTimeOut)
{
    start();
    task(0).deliverPartial("rough words");
    engine->microphoneStopped();
    // The 0.3 s run from the stop and not from the microphone's end: 0.4 s have already passed
    // here, and a final 0.2 s after the stop is still in time.
    queue.advance(0.4);
    stop();
    queue.advance(0.2);
    task(0).deliverFinal("final words");
    EXPECT_EQ(delivered, std::vector<QString>{"final words"});

    // And when it does not come in time, the last partial.
    delivered.clear();
    // The new engine shares the cached recogniser, whose first task belongs to the old engine, so
    // the lines below use currentTask() and not task(0).
    engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    start();
    recognizer().currentTask().deliverPartial("rough again");
    engine->microphoneStopped();
    stop();
    queue.advance(0.29);
    EXPECT_TRUE(delivered.empty());
    queue.advance(0.02);
    EXPECT_EQ(delivered, std::vector<QString>{"rough again"});
}

// After an error no final can follow, so the stop has nothing to wait for and delivers the last
// partial without advancing the queue.
TEST_F(AppleSpeechTranscriptionEngineTest, AnErrorAfterTheMicrophoneStoppedEndsTheLastSegment)
{
    start();
    task(0).deliverPartial("some words");
    engine->microphoneStopped();
    task(0).deliverError("the recogniser hiccuped");
    EXPECT_EQ(taskCount(), 1u);
    stop();
    EXPECT_EQ(delivered, std::vector<QString>{"some words"});
}

// Results keep a segment alive however they come (per pause or per second of audio); a
// segment that produces nothing for more than 8 s is still a stall and is begun afresh, and
// after the microphone stopped no audio can come, so nothing is restarted any more.
TEST_F(AppleSpeechTranscriptionEngineTest, TheStallWatchdogStillRestartsASilentSegmentButNotAfterTheMicrophoneStopped)
{
    start();
    for (int second = 1; second <= 20; ++second) {
        queue.advance(1.0);
        // The text stays the same for seconds 1 to 9 and again from 10 on, so a repeated partial
        // has to count as a sign of life too.
        task(0).deliverPartial(second < 10 ? "one sentence" : "one sentence and another");
    }
    EXPECT_EQ(taskCount(), 1u) << "steady results are no stall";
    queue.advance(8.0); // t = 28: not more than 8 s since the result at 20 s
    EXPECT_EQ(taskCount(), 1u);
    queue.advance(1.0);
    ASSERT_EQ(taskCount(), 2u) << "nothing for more than 8 s";
    EXPECT_TRUE(task(0).cancelled);

    task(1).deliverPartial("more");
    engine->microphoneStopped();
    // With the microphone still on, 30 s of silence would have brought several restarts.
    queue.advance(30.0);
    EXPECT_EQ(taskCount(), 2u);
    stop();
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{"one sentence and another more"});
}

// Started while the model still loads: the audio piles up in the recogniser, which is still
// working through it when the user stops. The stop's 0.3 s must not cut that work short and
// deliver a rough partial ("op ed" for "i would like some coffee").
TEST_F(AppleSpeechTranscriptionEngineTest, AStopWhileTheBacklogIsStillDecodedDeliversTheFinalTextNotThePartial)
{
    // Set before the start, so that the first task is already behind when it is created.
    factory.setTasksStartBehind(true);
    start();
    ASSERT_EQ(taskCount(), 1u);
    EXPECT_TRUE(task(0).behind);
    engine->microphoneStopped();
    queue.advance(0.4); // the stop cue
    stop();
    // The stop has to tell the task that someone is waiting for its result.
    EXPECT_TRUE(task(0).isWaitedOn());
    queue.advance(2.0);              // the model loads
    task(0).deliverPartial("op ed"); // the backlog's first words
    // Over 4 s have now passed since the stop, far beyond 0.3 s, but a task that is behind is not
    // held to that limit.
    queue.advance(2.0);
    EXPECT_TRUE(delivered.empty()) << "the time-out cut the backlog short";
    task(0).catchUp();
    // Catching up starts the usual 0.3 s, so a final 0.2 s later is still delivered in place of
    // "op ed".
    queue.advance(0.2); // the final pass of the tail
    task(0).deliverFinal("i would like some coffee");
    EXPECT_EQ(delivered, std::vector<QString>{"i would like some coffee"});
    queue.advance(20.0);
    EXPECT_EQ(delivered.size(), 1u);
}

// The 0.3 s are counted from catchUp() and not from the stop: nothing is delivered in the 3 s
// before it or at 0.29 s after it, and the last partial comes out by 0.31 s.
TEST_F(AppleSpeechTranscriptionEngineTest, OnceCaughtUpTheStopStillWaitsOnlyTheUsualTimeOut)
{
    start();
    task(0).behind = true;
    task(0).deliverPartial("rough");
    engine->microphoneStopped();
    stop();
    queue.advance(3.0);
    task(0).deliverPartial("rough words");
    task(0).catchUp();
    queue.advance(0.29);
    EXPECT_TRUE(delivered.empty());
    queue.advance(0.02);
    EXPECT_EQ(delivered, std::vector<QString>{"rough words"});
}

// A recogniser that never catches up (a hung model load, a decoder that went quiet) still ends
// the stop: after more than 8 s without a result, or, whatever it reports, once even a decoder
// four times slower than the audio would have got through it (15 s plus 4 s per recorded second).
struct NeverCatchesUpCase {
    const char* name;
    int recordedSeconds;
    // Decides the text when the wait ends in silence: with a result its partial is delivered,
    // without one the give-up message.
    bool resultBeforeTheStop;
    bool reportsEveryHalfSecond; // after the stop, as a decoder working through audio does
    // Seconds from the stop to the delivery, checked to within 0.01 s on either side.
    double endsAfter;
    QString expected;
};

class NeverCatchingUp : public AppleSpeechTranscriptionEngineTest,
                        public ::testing::WithParamInterface<NeverCatchesUpCase> {};

TEST_P(NeverCatchingUp, TheStopStillEndsWithinItsBound)
{
    const NeverCatchesUpCase& c = GetParam();
    start();
    task(0).behind = true;
    // One second of audio per call. The engine's longest wait depends on how much was recorded, so
    // the audio must really be appended.
    for (int second = 0; second < c.recordedSeconds; ++second)
        appendFrames(48000);
    if (c.resultBeforeTheStop)
        task(0).deliverPartial("said before");
    engine->microphoneStopped();
    stop();
    double waited = 0;
    const double step = 0.5;
    // Half-second steps that stop short of the limit. For 8 s the loop ends at 7.5 s, the next
    // advance reaches 7.99 s with nothing delivered, and the last one 8.01 s.
    while (waited + step < c.endsAfter - 0.01) {
        queue.advance(step);
        waited += step;
        if (c.reportsEveryHalfSecond)
            task(0).deliverPartial("said before and after");
    }
    queue.advance(c.endsAfter - 0.01 - waited);
    EXPECT_TRUE(delivered.empty()) << "ended before its bound";
    queue.advance(0.02);
    EXPECT_EQ(delivered, std::vector<QString>{c.expected});
    EXPECT_TRUE(task(0).cancelled);
}

// The first two cases report nothing after the stop and end at the 8 s silence limit, however much
// was recorded. The other two report every half second, which keeps that limit away, so the
// overall bound ends them: 15 + 4 × 0 = 15 s and 15 + 4 × 30 = 135 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeverCatchingUp,
    ::testing::Values(NeverCatchesUpCase{"silentAfterAResult", 30, true, false, 8.0, "said before"},
                      NeverCatchesUpCase{"neverAnsweredAtAll", 30, false, false, 8.0, kGaveUp},
                      NeverCatchesUpCase{"reportingButNeverDoneWithoutAudio", 0, true, true, 15.0, "said before and after"},
                      NeverCatchesUpCase{"reportingButNeverDoneAfter30s", 30, true, true, 135.0, "said before and after"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 31 s dictation on a loaded machine: the decoder is 14 s of audio behind at the stop and
// needs 21 s more, reporting its progress every half second. Every word it decodes is
// delivered; the stop once gave up at 15 s and delivered the partial text (73 of 84 words).
TEST_F(AppleSpeechTranscriptionEngineTest, ABacklogThatTakesLongerThan15sStillDeliversEveryWord)
{
    start();
    for (int second = 0; second < 31; ++second)
        appendFrames(48000);
    task(0).behind = true;
    task(0).deliverPartial("words decoded before the stop");
    engine->microphoneStopped();
    stop();
    // 42 steps of half a second make the 21 s. The bound for 31 recorded seconds is 15 + 4 × 31 =
    // 139 s, and a partial in each step keeps the 8 s silence limit from being reached.
    for (int half = 1; half <= 42; ++half) {
        queue.advance(0.5);
        ASSERT_TRUE(delivered.empty()) << "gave up after " << half * 0.5 << " s";
        EXPECT_TRUE(engine->isCatchingUp());
        task(0).deliverPartial(QStringLiteral("words decoded before the stop and %1 more").arg(half));
    }
    task(0).catchUp();
    // Catching up ends this state at once, before the final has arrived.
    EXPECT_FALSE(engine->isCatchingUp());
    task(0).deliverFinal("every word of the whole dictation");
    EXPECT_EQ(delivered, std::vector<QString>{"every word of the whole dictation"});
}

// The tasks start behind, which would normally lengthen the wait after a stop. This one was given
// up and cancelled at 18 s, so the message has to be out within the plain 0.3 s.
TEST_F(AppleSpeechTranscriptionEngineTest, ARecogniserGivenUpOnIsNotWaitedForAtTheStop)
{
    factory.setTasksStartBehind(true);
    start();
    queue.advance(18.0); // restarted once, then given up
    ASSERT_EQ(taskCount(), 2u);
    EXPECT_TRUE(task(1).cancelled);
    stop();
    queue.advance(0.3);
    EXPECT_EQ(delivered, std::vector<QString>{kGaveUp});
}

} // namespace
