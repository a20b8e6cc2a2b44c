/*
 * Keeps work in a map sorted by due time and then by insertion order, and runs it only when a test
 * drives the clock. post(), after() and every() add entries; the driving methods all go through
 * runNextDueBy(), which takes out one entry and runs it with the mutex released, so work may
 * schedule more work. Real time matters only in waitForPost() and runUntil(), which sleep until
 * another thread posts.
 */
#include "doubles/VirtualMainQueue.h"

class VirtualMainQueue::Timer : public platform::RepeatingTimer {
public:
    void invalidate() override { valid = false; }
    bool isValid() const override { return valid; }
    std::atomic<bool> valid{true};
};

VirtualMainQueue::VirtualMainQueue()
    : origin_(QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)), mainThread_(std::this_thread::get_id()),
      previous_(platform::ServiceSlot<platform::MainQueue>::tryGet())
{
    platform::installMainQueue(this);
}

VirtualMainQueue::~VirtualMainQueue() { platform::installMainQueue(previous_); }

void VirtualMainQueue::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        // Breaks ties between equal due times: two posts at time 2 get keys (2, 0) and (2, 1) and
        // run in that order.
        const quint64 order = nextOrder_++;
        entries_.emplace(std::make_pair(now_, order), Entry{now_, order, std::move(fn), nullptr, false});
        // Only post() counts and notifies; after() and every() do not wake a waiting thread.
        ++postCount_;
    }
    posted_.notify_all();
}

std::shared_ptr<platform::WorkItem> VirtualMainQueue::after(double seconds, std::function<void()> fn)
{
    auto item = std::make_shared<platform::WorkItem>();
    std::lock_guard lock(mutex_);
    const double due = now_ + std::max(0.0, seconds);
    const quint64 order = nextOrder_++;
    entries_.emplace(std::make_pair(due, order), Entry{due, order, std::move(fn), item, false});
    return item;
}

std::shared_ptr<platform::RepeatingTimer> VirtualMainQueue::every(double interval, std::function<void()> fn)
{
    auto timer = std::make_shared<Timer>();
    scheduleTick(timer, interval, std::make_shared<std::function<void()>>(std::move(fn)));
    return timer;
}

// Schedules a single tick, which schedules the next one after running. With an interval of 0.5,
// advance(1.2) from 0 ticks at 0.5 and 1.0 and leaves the next at 1.5. The queue holds the timer
// weakly, so dropping the returned handle stops it as invalidate() does.
void VirtualMainQueue::scheduleTick(std::weak_ptr<Timer> weak, double interval, std::shared_ptr<std::function<void()>> fn)
{
    std::lock_guard lock(mutex_);
    // The minimum step keeps a zero interval from being due again at once, which would trap
    // runUntilIdle() in an endless loop.
    const double due = now_ + std::max(1e-6, interval);
    const quint64 order = nextOrder_++;
    auto tick = [this, weak, interval, fn] {
        auto strong = weak.lock();
        if (!strong || !strong->valid)
            return;
        ++timerTicks_;
        (*fn)();
        // Checked again because the callback may have invalidated its own timer.
        if (strong->valid)
            scheduleTick(weak, interval, fn);
    };
    entries_.emplace(std::make_pair(due, order), Entry{due, order, std::move(tick), nullptr, true});
}

double VirtualMainQueue::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

QDateTime VirtualMainQueue::currentDate() const
{
    std::lock_guard lock(mutex_);
    return origin_.addMSecs(static_cast<qint64>(now_ * 1000.0));
}

bool VirtualMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

bool VirtualMainQueue::runNextDueBy(double limit)
{
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.begin();
        if (it == entries_.end() || it->second.due > limit)
            return false;
        entry = std::move(it->second);
        entries_.erase(it);
        // The clock moves before the work runs, so the work sees its own due time in now(); max()
        // keeps it from going backwards.
        now_ = std::max(now_, entry.due);
    }
    // A cancelled item is skipped only here, so it still moves the clock and counts as an entry
    // taken.
    if (!entry.item || !entry.item->isCancelled())
        entry.fn();
    return true;
}

void VirtualMainQueue::advance(double seconds)
{
    // Fixed before any work runs, so work that advances the clock itself does not extend the
    // target.
    const double target = now() + seconds;
    while (runNextDueBy(target)) {
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, target);
}

void VirtualMainQueue::runUntilIdle()
{
    while (runNextDueBy(now())) {
    }
}

int VirtualMainQueue::pendingCount() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [key, entry] : entries_) {
        if (!entry.timer && (!entry.item || !entry.item->isCancelled()))
            ++n;
    }
    return n;
}

bool VirtualMainQueue::waitForPost(std::chrono::milliseconds limit)
{
    bool got = false;
    {
        std::unique_lock lock(mutex_);
        // Only posts made after this point end the wait; earlier ones still run below but do not
        // affect the result.
        const quint64 seen = postCount_;
        got = posted_.wait_for(lock, limit, [&] { return postCount_ != seen; });
    }
    runUntilIdle();
    return got;
}

bool VirtualMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Counted before running: a post that comes while the queue runs is not waited for again.
        quint64 seen = 0;
        {
            std::lock_guard lock(mutex_);
            seen = postCount_;
        }
        runUntilIdle();
        if (done())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        std::unique_lock lock(mutex_);
        // The outcome can be ignored: after a post or a timeout the loop runs the queue and checks
        // done() once more before giving up.
        posted_.wait_for(lock, left, [&] { return postCount_ != seen; });
    }
}

void VirtualMainQueue::setCurrentDate(const QDateTime& date)
{
    std::lock_guard lock(mutex_);
    // Shifts the origin, not the clock, so due times stay valid: with the clock at 90, the origin
    // becomes 90 seconds before the given date.
    origin_ = date.addMSecs(-static_cast<qint64>(now_ * 1000.0));
}
