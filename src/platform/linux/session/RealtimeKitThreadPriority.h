#pragma once

#include "platform/BackgroundQueues.h"
#include "platform/linux/session/ThreadPriorityRaiser.h"

#include <QString>

#include <mutex>
#include <optional>

namespace platform {

// Asks RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus, as PulseAudio and
// PipeWire do) to give a thread of this process a nice level below 0, which an unprivileged
// process may not set itself. The D-Bus call runs on a queue of its own, never on the caller's
// thread. Where RealtimeKit is not installed or refuses, the thread keeps its priority and one
// line says so on stderr (once per kind of outcome, not per thread).
class RealtimeKitThreadPriority : public ThreadPriorityRaiser {
public:
    enum class Outcome { granted, absent, refused };
    struct Answer {
        Outcome outcome = Outcome::absent;
        QString detail; // the bus's error, when not granted
    };

    // The nice level asked for the speech decoder's threads: high enough to keep up with
    // speech on a machine whose cores are all busy, within RealtimeKit's default floor (-15).
    static constexpr int decoderNiceLevel = -10;

    // `busAddress`: the bus RealtimeKit is on (none: the system bus).
    explicit RealtimeKitThreadPriority(int niceLevel = decoderNiceLevel, std::optional<QString> busAddress = std::nullopt);
    // Waits for the asks still queued (each is bounded by the call's time-out).
    ~RealtimeKitThreadPriority() override;

    void raise(pid_t threadId) override;

    // The ask itself, blocking for at most the call's time-out; for the queue and for tests.
    Answer askNow(pid_t threadId);
    // Blocks until every ask queued so far has been answered (tests, benchmarks).
    void waitUntilIdle();
    // The answer to the latest ask, if any was answered.
    std::optional<Answer> lastAnswer() const;

    // The line logged for an answer that was not a grant.
    static QString fallbackMessage(const Answer& answer);

private:
    void note(const Answer& answer);

    const int niceLevel_;
    const std::optional<QString> busAddress_;
    const QString connectionName_;
    mutable std::mutex mutex_;
    std::optional<Answer> last_;
    std::optional<Outcome> logged_;
    SerialQueue queue_;
};

} // namespace platform
