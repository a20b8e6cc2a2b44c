/*
 * Checks a queue whose clock moves only when a test advances it, so delays and ticks are counted
 * exactly without waiting. Items run inside advance() or runUntilIdle(), and a post from another
 * thread stays in the queue until then.
 */
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(VirtualMainQueue, RunsDelayedItemsInTimeOrderAndSkipsCancelledOnes)
{
    VirtualMainQueue q;
    std::vector<int> ran;
    q.after(0.3, [&] { ran.push_back(3); });
    auto cancelled = q.after(0.2, [&] { ran.push_back(2); });
    q.after(0.1, [&] {
        ran.push_back(1);
        // Due at 0.1 + 0.05 = 0.15: after the first advance stops at 0.12, but before the item at
        // 0.3.
        q.after(0.05, [&] { ran.push_back(15); });
    });
    cancelled->cancel();
    q.advance(0.12);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    q.advance(1.0);
    EXPECT_EQ(ran, (std::vector<int>{1, 15, 3}));
    EXPECT_DOUBLE_EQ(q.now(), 1.12);
}

TEST(VirtualMainQueue, RepeatingTimerTicksUntilInvalidatedOrDropped)
{
    VirtualMainQueue q;
    int a = 0, b = 0;
    auto ta = q.every(1.0, [&] { ++a; });
    {
        auto tb = q.every(0.5, [&] { ++b; });
        // The second timer ticks at 0.5, 1.0, 1.5 and 2.0, then its handle leaves the scope and it
        // stops at 4.
        q.advance(2.0);
    }
    ta->invalidate();
    q.advance(5.0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
}

TEST(VirtualMainQueue, OnMainRunsAtOnceOnTheMainThreadAndPostsFromOthers)
{
    VirtualMainQueue q;
    int here = 0;
    onMain([&] { ++here; });
    EXPECT_EQ(here, 1);
    bool ranOnMain = false;
    std::thread worker([&] { onMain([&] { ranOnMain = q.isMainThread(); }); });
    // Joining first proves the worker has already posted, so the flag is still false because the
    // item waits.
    worker.join();
    EXPECT_FALSE(ranOnMain);
    q.runUntilIdle();
    EXPECT_TRUE(ranOnMain);
}
