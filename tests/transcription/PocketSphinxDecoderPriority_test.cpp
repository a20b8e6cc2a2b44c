// The decoder's worker threads ask for a raised priority for themselves, by the kernel's id of
// their own thread, before they decode; once the factory that handed the raiser over is gone
// (its cached recognisers may live on), no worker asks it any more.
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/recognizer/PocketSphinxWorkers.h"

#include "doubles/RecordingThreadPriorityRaiser.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include <unistd.h>

namespace {

TEST(PocketSphinxDecoderPriority, EachWorkerAsksForItsOwnThreadBeforeItsWork)
{
    RecordingThreadPriorityRaiser raiser;
    platform::PocketSphinxWorkers workers;
    workers.setPriorityRaiser(&raiser);
    std::vector<std::future<std::pair<pid_t, size_t>>> ran;
    for (int i = 0; i < 3; ++i) {
        auto done = std::make_shared<std::promise<std::pair<pid_t, size_t>>>();
        ran.push_back(done->get_future());
        workers.start([&raiser, done] { done->set_value({gettid(), raiser.asks().size()}); }, [] {});
    }
    std::set<pid_t> workerThreads;
    for (auto& r : ran) {
        const auto [thread, asksSeen] = r.get();
        workerThreads.insert(thread);
        EXPECT_GE(asksSeen, 1u) << "the work began before its thread asked";
    }
    workers.cancelAndJoinAll();

    const auto asks = raiser.asks();
    ASSERT_EQ(asks.size(), 3u);
    std::set<pid_t> named;
    for (const auto& ask : asks) {
        EXPECT_EQ(ask.named, ask.askedFrom) << "a worker names its own thread";
        EXPECT_NE(ask.named, gettid());
        named.insert(ask.named);
    }
    EXPECT_EQ(named, workerThreads);
}

TEST(PocketSphinxDecoderPriority, WithoutARaiserNothingIsAskedAndWorkStillRuns)
{
    RecordingThreadPriorityRaiser raiser;
    platform::PocketSphinxWorkers workers;
    workers.setPriorityRaiser(&raiser);
    workers.setPriorityRaiser(nullptr);
    std::promise<void> done;
    workers.start([&] { done.set_value(); }, [] {});
    done.get_future().get();
    workers.cancelAndJoinAll();
    EXPECT_TRUE(raiser.asks().empty());
}

TEST(PocketSphinxDecoderPriority, AGoneFactoryLeavesItsRaiserAlone)
{
    RecordingThreadPriorityRaiser raiser;
    std::shared_ptr<platform::SpeechRecognizer> cached;
    {
        platform::PocketSphinxRecognizerFactory factory(platform::PocketSphinxModels(), std::nullopt, &raiser);
        cached = factory.recognizerForLocale(QStringLiteral("en-US"));
    }
    if (!cached)
        GTEST_SKIP() << "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed";
    // A recognition on the recogniser that outlived its factory starts a worker of its own.
    auto request = cached->makeRequest(false);
    ASSERT_TRUE(request);
    auto task = cached->recognitionTask(request, [](auto&&...) {});
    task->cancel();
    task.reset();
    cached.reset();
    EXPECT_TRUE(raiser.asks().empty());
}

} // namespace
