#pragma once

#include <functional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace platform {

// A connection to the sound server on a PulseAudio thread of its own, kept up for the life of
// the object: it connects in the background, and after the server went away (or was never
// there) it tries again every retryInterval seconds, so whoever uses it works again once the
// server is back. Nothing here blocks the caller except the bounded waits it asks for.
//
// Everything that touches the context or its streams holds the loop's lock (Lock); the
// callbacks of the context and of its streams run on the connection's thread with the lock held.
class PulseServerConnection {
public:
    static constexpr double retryInterval = 1.0;

    explicit PulseServerConnection(const char* clientName);
    ~PulseServerConnection();
    PulseServerConnection(const PulseServerConnection&) = delete;
    PulseServerConnection& operator=(const PulseServerConnection&) = delete;

    class Lock {
    public:
        explicit Lock(const PulseServerConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // The context once it is ready, else null. Lock held.
    pa_context* readyContext() const;
    // Whether a connection attempt is under way (not ready, not waiting for the next try). Lock held.
    bool isConnecting() const;
    // The ready context, trying at once instead of at the next retry when there is none, and
    // waiting (bounded) for an attempt under way: a server that has just come back is used at
    // once. Null when there is no server. Lock held.
    pa_context* connectNow(double seconds);
    // Waits (lock held; the lock is released meanwhile) until `done` holds or `seconds` have
    // passed; true when it holds. Anything that may change `done` must call wake().
    bool waitFor(const std::function<bool()>& done, double seconds) const;
    // Wakes a waitFor. Lock held (from the connection's callbacks).
    void wake() const;
    // Waits (as waitFor) until a stream being connected is ready or has failed; true when ready.
    // The stream's state callback must wake().
    bool waitForStreamReady(pa_stream* stream, double seconds) const;

    using TimerCallback = void (*)(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* data);
    // A one-shot timer `seconds` from now on the connection's thread, freed (api->time_free) by
    // its callback or by whoever cancels it. Lock held.
    pa_time_event* startTimer(double seconds, TimerCallback callback, void* data) const;

    // Called on the connection's thread, lock held, each time the connection becomes ready and
    // each time it is lost. Set before anything can connect (right after construction) or with
    // the lock held.
    void setStateHandler(std::function<void(bool ready)> handler);

    pa_threaded_mainloop* loop() const { return loop_; }

private:
    void connect();
    void scheduleRetry();
    void dropContext();
    static void contextStateChanged(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    pa_time_event* retry_ = nullptr; // the pending next try
    const char* clientName_;
    std::function<void(bool)> stateHandler_;
};

} // namespace platform
