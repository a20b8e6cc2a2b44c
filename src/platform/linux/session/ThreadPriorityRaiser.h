#pragma once

#include <sys/types.h>

namespace platform {

// Raises the scheduling priority of one of this process's threads, so that the desktop's other
// work does not starve it. Asking returns at once; whether it was granted is the
// implementation's to find out and log.
class ThreadPriorityRaiser {
public:
    virtual ~ThreadPriorityRaiser() = default;
    // `threadId`: the kernel's id of a thread of this process (gettid(), not pthread_self()).
    virtual void raise(pid_t threadId) = 0;
};

} // namespace platform
