#pragma once

#include "platform/ServiceSlot.h"

#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

// A delayed step that can be called off before it runs.
class WorkItem {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// A repeating timer; invalidate() stops it for good.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main thread's queue and clock. Everything timed in the logic goes through here so
// tests can run it on a virtual clock.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs fn on the main thread later, in posting order. Safe from any thread.
    virtual void post(std::function<void()> fn) = 0;

    // Runs fn on the main thread after `seconds`, unless the returned item is cancelled first.
    virtual std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) = 0;

    // Calls fn on the main thread every `interval` seconds until the timer is invalidated or
    // the last handle to it is dropped. after() items run whether or not the handle is kept.
    virtual std::shared_ptr<RepeatingTimer> every(double interval, std::function<void()> fn) = 0;

    // Monotonic seconds since an arbitrary origin.
    virtual double now() const = 0;

    // Wall-clock time, for time stamps that are stored.
    virtual QDateTime currentDate() const = 0;

    virtual bool isMainThread() const = 0;
};

inline MainQueue& mainQueue() { return ServiceSlot<MainQueue>::get(); }
inline void installMainQueue(MainQueue* queue) { ServiceSlot<MainQueue>::set(queue); }

} // namespace platform

// Runs fn at once when called on the main thread, otherwise posts it there.
void onMain(std::function<void()> fn);
