#pragma once

#include "platform/linux/session/ThreadPriorityRaiser.h"

#include <mutex>
#include <vector>

// Records each ask: the thread named and the thread that asked. Safe from any thread.
class RecordingThreadPriorityRaiser : public platform::ThreadPriorityRaiser {
public:
    struct Ask {
        pid_t named = 0;
        pid_t askedFrom = 0;
    };

    void raise(pid_t threadId) override;
    std::vector<Ask> asks() const;

private:
    mutable std::mutex mutex_;
    std::vector<Ask> asks_;
};
