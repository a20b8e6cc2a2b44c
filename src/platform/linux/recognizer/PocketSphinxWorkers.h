#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class ThreadPriorityRaiser;

// The worker threads of the recognition tasks of one factory's recognisers. Owned by the
// factory and shared with its recognisers (which may outlive it in a cache), so whoever goes
// last ends the workers still running: nothing here is process-wide and no exit-time teardown
// order matters.
class PocketSphinxWorkers {
public:
    PocketSphinxWorkers() = default;
    // Cancels and joins the workers still running.
    ~PocketSphinxWorkers();
    PocketSphinxWorkers(const PocketSphinxWorkers&) = delete;
    PocketSphinxWorkers& operator=(const PocketSphinxWorkers&) = delete;

    // Runs `work` on a thread of its own; `cancel` asks it to end soon. Workers that have
    // finished are joined here, as the next one starts.
    void start(std::function<void()> work, std::function<void()> cancel);
    // Cancels every worker still running and waits for them to end, so none is left posting to
    // a main queue that is going away (quit, tests).
    void cancelAndJoinAll();
    // Workers started and not yet joined.
    size_t count() const;
    // Every worker started from now on first asks `raiser` (none: nobody) to raise its own
    // priority: it decodes speech in real time, and a busy desktop must not starve it.
    void setPriorityRaiser(ThreadPriorityRaiser* raiser);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        std::function<void()> cancel;
    };

    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    ThreadPriorityRaiser* raiser_ = nullptr; // under mutex_
};

} // namespace platform
