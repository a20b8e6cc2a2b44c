#include "platform/linux/recognizer/PocketSphinxWorkers.h"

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
    workers_.push_back(Worker{std::thread([work = std::move(work), finished] {
                                  work();
                                  finished->store(true);
                              }),
                              finished, std::move(cancel)});
}

void PocketSphinxWorkers::cancelAndJoinAll()
{
    std::list<Worker> list;
    {
        std::lock_guard lock(mutex_);
        list.swap(workers_);
    }
    for (Worker& worker : list)
        worker.cancel();
    for (Worker& worker : list)
        worker.thread.join();
}

size_t PocketSphinxWorkers::count() const
{
    std::lock_guard lock(mutex_);
    return workers_.size();
}

} // namespace platform
