/*
 * Holds a context on the sound server and renews it after a failure, on a loop thread that lives
 * as long as the object. connect() makes an attempt, contextStateChanged() records the outcome,
 * and scheduleRetry() sets a timer that drops the failed context and connects again. Members are
 * shared with the loop thread, so other threads hold a Lock when using them. Waiting callers sleep
 * in waitFor() until a callback calls wake() or their time is up.
 */
#include "platform/linux/sound/PulseServerConnection.h"

#include <pulse/pulseaudio.h>

namespace platform {

// Without a loop the lock does nothing, so callers need not check for one. It is not for use in
// loop callbacks, which already run with the lock held.
PulseServerConnection::Lock::Lock(const PulseServerConnection& connection) : loop_(connection.loop_)
{
    if (loop_)
        pa_threaded_mainloop_lock(loop_);
}

PulseServerConnection::Lock::~Lock()
{
    if (loop_)
        pa_threaded_mainloop_unlock(loop_);
}

PulseServerConnection::PulseServerConnection(const char* clientName) : clientName_(clientName)
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return;
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return;
    }
    // The thread is already running, so the first attempt is made under the lock.
    Lock lock(*this);
    connect();
}

PulseServerConnection::~PulseServerConnection()
{
    if (!loop_)
        return;
    {
        Lock lock(*this);
        stateHandler_ = nullptr;
        // Stopping comes after this block because it waits for the loop thread, which needs the
        // lock to finish.
        dropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_); // also frees a pending retry
}

// Call with the lock held. A context that is already ready is not reported to a new handler; its
// owner has to check readyContext() itself.
void PulseServerConnection::setStateHandler(std::function<void(bool)> handler) { stateHandler_ = std::move(handler); }

// The pointer is good only while the lock is held, as a retry may replace the context afterwards.
pa_context* PulseServerConnection::readyContext() const { return ready_ ? context_ : nullptr; }

// A failed context is kept until the retry, so a pending retry is what tells a failed attempt from
// a running one.
bool PulseServerConnection::isConnecting() const { return context_ && !ready_ && !retry_; }

pa_context* PulseServerConnection::connectNow(double seconds)
{
    if (!loop_)
        return nullptr;
    // A caller should not sit out the retry interval, so the pending retry is replaced by an
    // attempt made now.
    if (!ready_ && retry_) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(retry_);
        retry_ = nullptr;
        dropContext();
        connect();
    }
    // A failed attempt sets retry_, which ends isConnecting() and so this wait, well before the
    // time is up if the server refuses at once.
    waitFor([&] { return ready_ || !isConnecting(); }, seconds);
    return readyContext();
}

void PulseServerConnection::wake() const
{
    if (loop_)
        pa_threaded_mainloop_signal(loop_, 0);
}

// Call with the lock held and not from a loop callback: the wait releases the lock so that the
// loop thread can work. Whatever changes the result of done() has to call wake(), or it is noticed
// only at the deadline.
bool PulseServerConnection::waitFor(const std::function<bool()>& done, double seconds) const
{
    if (done())
        return true;
    if (!loop_)
        return false;
    struct Deadline {
        bool passed = false;
        pa_threaded_mainloop* loop;
    } deadline{false, loop_};
    pa_time_event* event = startTimer(
        seconds,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* d = static_cast<Deadline*>(data);
            d->passed = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(loop_);
    // The timer points at deadline on this stack frame, so it is freed before returning, whether
    // it fired or not.
    pa_threaded_mainloop_get_api(loop_)->time_free(event);
    return done();
}

bool PulseServerConnection::waitForStreamReady(pa_stream* stream, double seconds) const
{
    // Failure ends the wait early too, hence the separate check for readiness below. The stream's
    // state callback has to call wake().
    waitFor(
        [&] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        },
        seconds);
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Fires once, but the event stays allocated until time_free, which is left to the callback or the
// caller. A delay of 0.005 seconds becomes 5000 microseconds. Needs a loop.
pa_time_event* PulseServerConnection::startTimer(double seconds, TimerCallback callback, void* data) const
{
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    return api->time_new(api, &when, callback, data);
}

// Expects that no context is held, since context_ is overwritten; callers that may have one drop
// it first.
void PulseServerConnection::connect()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, clientName_);
    if (!context_) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context_, &PulseServerConnection::contextStateChanged, this);
    // No autospawn: a retry every second must not launch sound servers.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        scheduleRetry();
    }
}

void PulseServerConnection::dropContext()
{
    if (!context_)
        return;
    // Removed first, or disconnecting would report a terminated context and schedule a retry. For
    // the same reason the state handler hears nothing of a drop made here.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    ready_ = false;
}

void PulseServerConnection::scheduleRetry()
{
    // Several reports of the same failure lead to a single timer.
    if (retry_)
        return;
    retry_ = startTimer(
        retryInterval,
        [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* data) {
            a->time_free(event);
            auto* self = static_cast<PulseServerConnection*>(data);
            // Cleared before connect(), which could not schedule another retry if this one still
            // seemed pending.
            self->retry_ = nullptr;
            self->dropContext();
            self->connect();
        },
        this);
}

void PulseServerConnection::contextStateChanged(pa_context* context, void* data)
{
    auto* self = static_cast<PulseServerConnection*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Set before the handler runs, because the handler may ask for readyContext().
        self->ready_ = true;
        if (self->stateHandler_)
            self->stateHandler_(true);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const bool wasReady = self->ready_;
        self->ready_ = false;
        // The handler hears of a loss only after it could have seen a ready context; failed
        // attempts while the server is away stay silent.
        if (wasReady && self->stateHandler_)
            self->stateHandler_(false);
        // The context is let go on the next try, outside its own callback.
        self->scheduleRetry();
        break;
    }
    default:
        break;
    }
    // Comes last, so that a caller in connectNow() wakes to the updated flags.
    self->wake();
}

} // namespace platform
