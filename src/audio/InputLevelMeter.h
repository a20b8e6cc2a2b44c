#pragma once

#include "platform/AudioBuffer.h"

#include <atomic>

// The microphone's loudness meter between two threads. The audio thread smooths each buffer's
// target into it (one pass over the buffer, one atomic store: no allocation, no lock, nothing
// posted); the main thread reads the latest value when it publishes. One per recording.
class InputLevelMeter {
public:
    // Audio thread. A buffer without samples or frames leaves the meter as it is.
    void add(const AudioBuffer& buffer);
    // Any thread: the smoothed level after the buffers added so far, 0 before the first.
    double read() const { return published_.load(std::memory_order_relaxed); }

private:
    double smoothed_ = 0; // the audio thread's own
    std::atomic<double> published_{0};
    static_assert(std::atomic<double>::is_always_lock_free);
};
