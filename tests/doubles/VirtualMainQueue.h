#pragma once

#include <atomic>

#include "platform/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// A MainQueue on a virtual clock. Nothing runs until the test drives it: advance() moves the
// clock and runs what falls due in time order; runUntilIdle() runs what is due now. Posts
// from other threads are accepted at any time and run at the next drive.
// Installs itself as the process's main queue while it lives.
class VirtualMainQueue : public platform::MainQueue {
public:
    VirtualMainQueue();
    ~VirtualMainQueue() override;

    void post(std::function<void()> fn) override;
    std::shared_ptr<platform::WorkItem> after(double seconds, std::function<void()> fn) override;
    std::shared_ptr<platform::RepeatingTimer> every(double interval, std::function<void()> fn) override;
    double now() const override;
    QDateTime currentDate() const override;
    bool isMainThread() const override;

    // Moves the clock forward by `seconds`, running every item that falls due on the way.
    void advance(double seconds);
    // Runs every item due at the current time, including ones they post.
    void runUntilIdle();
    // Items not yet run (cancelled ones excluded), timers not counted.
    int pendingCount() const;
    // How many times a repeating timer has fired so far: what keeps an idle app waking up.
    quint64 timerTicks() const { return timerTicks_.load(); }
    // For tests with real worker threads: blocks until something is posted (or the real-time
    // limit passes), then runs what is due. Returns whether anything was posted.
    bool waitForPost(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs posted work until `done` holds, waiting for other threads' posts (real-time limit).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

    void setCurrentDate(const QDateTime& date);

private:
    struct Entry {
        double due;
        quint64 order;
        std::function<void()> fn;
        std::shared_ptr<platform::WorkItem> item;
        bool timer = false;
    };
    class Timer;
    void scheduleTick(std::weak_ptr<Timer> weak, double interval, std::shared_ptr<std::function<void()>> fn);
    bool runNextDueBy(double limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::multimap<std::pair<double, quint64>, Entry> entries_;
    quint64 nextOrder_ = 0;
    quint64 postCount_ = 0;
    std::atomic<quint64> timerTicks_{0};
    double now_ = 0;
    QDateTime origin_;
    std::thread::id mainThread_;
    platform::MainQueue* previous_;
};
