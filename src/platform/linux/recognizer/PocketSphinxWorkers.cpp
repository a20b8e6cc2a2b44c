/*
 * Runs each task on its own thread and lists the thread until it is joined. A thread cannot join
 * itself, so it sets a flag that the next start() looks for. One mutex guards both the list and
 * the raiser.
 */
#include "platform/linux/recognizer/PocketSphinxWorkers.h"

#include "platform/linux/session/ThreadPriorityRaiser.h"

#include <unistd.h>

namespace platform {

PocketSphinxWorkers::~PocketSphinxWorkers() { cancelAndJoinAll(); }

void PocketSphinxWorkers::start(std::function<void()> work, std::function<void()> cancel)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::list<Worker> done;
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->finished->load())
            done.splice(done.end(), workers_, it);
        it = next;
    }
    for (Worker& worker : done)
        worker.thread.join(); // already past its work: returns at once
    // The new thread needs mutex_ for its first step, so its work cannot begin before start() has
    // listed it and let go of the lock.
    workers_.push_back(Worker{std::thread([this, work = std::move(work), finished] {
                                  {
                                      // Returns at once; held so the raiser cannot go meanwhile.
                                      std::lock_guard raising(mutex_);
                                      if (raiser_)
                                          raiser_->raise(gettid());
                                  }
                                  work();
                                  finished->store(true);
                              }),
                              finished, std::move(cancel)});
}

void PocketSphinxWorkers::cancelAndJoinAll()
{
    std::list<Worker> list;
    {
        // The list is taken out so the joins run without the lock: a worker still waiting for
        // mutex_ to raise its priority would otherwise deadlock with them.
        std::lock_guard lock(mutex_);
        list.swap(workers_);
    }
    // All are cancelled before the first join, so they wind down side by side.
    for (Worker& worker : list)
        worker.cancel();
    for (Worker& worker : list)
        worker.thread.join();
}

void PocketSphinxWorkers::setPriorityRaiser(ThreadPriorityRaiser* raiser)
{
    std::lock_guard lock(mutex_);
    raiser_ = raiser;
}

size_t PocketSphinxWorkers::count() const
{
    std::lock_guard lock(mutex_);
    return workers_.size();
}

} // namespace platform
