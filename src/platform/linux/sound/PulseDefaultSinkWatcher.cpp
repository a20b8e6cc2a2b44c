/*
 * Keeps a copy of the server's default sink name and announces changes to it, using a PulseAudio
 * thread and context of its own. Once the context is ready it subscribes to server events and asks
 * for the name; each such event asks again, and serverInfo() compares the answer with the stored
 * one. The loop's lock protects the PulseAudio objects, while mutex_ protects the name shared with
 * other threads.
 */
#include "platform/linux/sound/PulseDefaultSinkWatcher.h"

#include <pulse/pulseaudio.h>

namespace platform {

PulseDefaultSinkWatcher::PulseDefaultSinkWatcher()
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return;
    // The context is set up before the loop's thread starts, so no callback can run until the
    // constructor has prepared everything.
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vantu dictate output watcher");
    if (context_) {
        pa_context_set_state_callback(context_, &PulseDefaultSinkWatcher::contextStateChanged, this);
        // Never blocks: the state callback goes on once the server answers (or fails).
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFAIL, nullptr) < 0) {
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    // Without a thread nothing can use the context, so it is taken down without the lock. A null
    // loop_ then tells the destructor that nothing is left to do.
    if (pa_threaded_mainloop_start(loop_) < 0) {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseDefaultSinkWatcher::~PulseDefaultSinkWatcher()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (context_) {
        // Cleared first, because disconnecting changes the state and would otherwise call back
        // into an object being destroyed.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // The lock has to be released before stopping, since stop waits for the thread to end and the
    // thread needs the lock to get there.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

QByteArray PulseDefaultSinkWatcher::defaultSinkName() const
{
    // A separate mutex makes this work without a loop too, and no caller has to wait for
    // PulseAudio's lock.
    std::lock_guard lock(mutex_);
    return defaultSink_;
}

// The callbacks run on the watcher's own PulseAudio thread.

void PulseDefaultSinkWatcher::contextStateChanged(pa_context* context, void* self)
{
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    auto* watcher = static_cast<PulseDefaultSinkWatcher*>(self);
    pa_context_set_subscribe_callback(
        context,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* s) {
            serverEvent(c, static_cast<int>(type), index, s);
        },
        self);
    if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(op);
    // A subscription reports only later changes, so the present name has to be asked for once.
    watcher->requestServerInfo();
}

void PulseDefaultSinkWatcher::serverEvent(pa_context*, int type, unsigned, void* self)
{
    // Only the facility part matters here; the kind of change shares the same value.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseDefaultSinkWatcher*>(self)->requestServerInfo();
}

void PulseDefaultSinkWatcher::requestServerInfo()
{
    pa_operation* op = pa_context_get_server_info(
        context_, [](pa_context* c, const pa_server_info* info, void* s) { serverInfo(c, info, s); }, this);
    if (op)
        pa_operation_unref(op);
}

void PulseDefaultSinkWatcher::serverInfo(pa_context*, const void* data, void* self)
{
    const auto* info = static_cast<const pa_server_info*>(data);
    // A failed query leaves the stored name as it was.
    if (!info)
        return;
    auto* watcher = static_cast<PulseDefaultSinkWatcher*>(self);
    const QByteArray name = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
    bool changed = false;
    {
        std::lock_guard lock(watcher->mutex_);
        // The name starts empty, so the first sink reported counts as a change and is announced as
        // well.
        changed = watcher->defaultSink_ != name;
        watcher->defaultSink_ = name;
    }
    // Emitted from the watcher's own thread, with a copy of the name. Having the watcher as
    // context drops the queued call if it is destroyed first.
    if (changed)
        QMetaObject::invokeMethod(watcher, [watcher, name] { emit watcher->defaultSinkChanged(name); }, Qt::QueuedConnection);
}

} // namespace platform
