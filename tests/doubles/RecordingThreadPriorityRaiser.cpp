/*
 * Stores each requested thread id beside the calling thread's own, under a mutex, and returns
 * copies.
 */
#include "doubles/RecordingThreadPriorityRaiser.h"

#include <unistd.h>

void RecordingThreadPriorityRaiser::raise(pid_t threadId)
{
    std::lock_guard lock(mutex_);
    asks_.push_back({threadId, gettid()});
}

std::vector<RecordingThreadPriorityRaiser::Ask> RecordingThreadPriorityRaiser::asks() const
{
    std::lock_guard lock(mutex_);
    return asks_;
}
