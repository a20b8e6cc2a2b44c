/*
 * Keeps one playback stream running with silence, places a sound in it when asked, and judges the
 * sound's progress by the stream's clock. start() opens the stream on the current default sink,
 * play() puts a sound after the frames already written, fill() feeds the server, and checkEnd()
 * calls playedBack once the clock has passed the last frame. Server callbacks run on the
 * connection's thread with its lock already held, while calls such as play() take the Lock first.
 * A failed stream or changed default is passed on as a queued call, which checks again before
 * closing the stream and calling the handler.
 */
#include "platform/linux/sound/PulseAudioOutput.h"

#include "platform/linux/sound/PulseStreamRelease.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// With one channel a frame is a single native-endian float, so frames and samples count the same
// and fill() can copy samples without conversion.
pa_sample_spec cueFormat()
{
    pa_sample_spec format;
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<uint32_t>(AudioOutput::sampleRate);
    format.channels = 1;
    return format;
}

} // namespace

PulseAudioOutput::PulseAudioOutput()
{
    // The connection's thread is already running here, so the handler is installed under the lock;
    // otherwise a state change could arrive halfway through.
    PulseServerConnection::Lock lock(connection_);
    connection_.setStateHandler([this](bool ready) { connectionChanged(ready); });
    if (connection_.readyContext()) // connected before the handler was there
        connectionChanged(true);
}

PulseAudioOutput::~PulseAudioOutput()
{
    {
        // Both callbacks carry this object's pointer, so they are removed before the stream is
        // torn down.
        PulseServerConnection::Lock lock(connection_);
        connection_.setStateHandler(nullptr);
        if (pa_context* context = connection_.readyContext())
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
    }
    // Outside the block above, because stop() may run a sound's playedBack, which must not happen
    // with the lock held here.
    stop();
}

void PulseAudioOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    configurationChanged_ = std::move(handler);
}

// --- the server's default sink ---------------------------------------------------------

void PulseAudioOutput::connectionChanged(bool ready)
{
    // A name from the lost server must not be compared with the stream's sink later; the next
    // ready context asks for it again.
    if (!ready) {
        defaultSink_.clear();
        return;
    }
    pa_context* context = connection_.readyContext();
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
            // The event value holds both a facility and a kind of change, so the facility is
            // masked out before comparing.
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                static_cast<PulseAudioOutput*>(self)->requestServerInfo();
        },
        this);
    // Dropping the reference does not cancel the subscription request; it only gives up the handle
    // to it.
    if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(op);
    requestServerInfo();
}

void PulseAudioOutput::requestServerInfo()
{
    pa_context* context = connection_.readyContext();
    if (!context)
        return;
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseAudioOutput*>(data);
            // Without an answer the last known name stays, so a failed query does not look like a
            // changed default.
            if (!info)
                return;
            self->defaultSink_ = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
            if (self->stream_ && self->defaultSink_ != self->sinkName_)
                QMetaObject::invokeMethod(
                    self, [self] { self->defaultSinkMayHaveChanged(); }, Qt::QueuedConnection);
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseAudioOutput::defaultSinkMayHaveChanged()
{
    bool changed = false;
    {
        PulseServerConnection::Lock lock(connection_);
        // Decided afresh, since the stream may have been closed or reopened on the new sink while
        // this call was queued. An unknown default is no reason to close a stream.
        changed = stream_ && !defaultSink_.isEmpty() && defaultSink_ != sinkName_;
    }
    if (changed)
        closeAndNotify();
}

void PulseAudioOutput::streamMayHaveFailed()
{
    bool failed = false;
    {
        PulseServerConnection::Lock lock(connection_);
        // The stream that failed may already be closed or replaced by a working one, so the
        // present state counts, not the one that queued this call.
        failed = stream_ && pa_stream_get_state(stream_) != PA_STREAM_READY;
    }
    if (failed)
        closeAndNotify();
}

void PulseAudioOutput::closeAndNotify()
{
    // The owner reopens on the (new) default and resumes what was cut off.
    stop();
    if (configurationChanged_)
        configurationChanged_();
}

// --- the stream -------------------------------------------------------------------------

bool PulseAudioOutput::start()
{
    PulseServerConnection::Lock lock(connection_);
    // Starting twice is harmless: an open stream is kept along with its sound.
    if (stream_)
        return true;
    // Each of the three waits in this method has its own openTimeout, so with 3 seconds each a
    // silent server can hold the caller for about 9 seconds.
    pa_context* context = connection_.connectNow(openTimeout); // also a server that has just come back
    if (!context)
        return false;

    // The default sink as the server has it now.
    struct Answer {
        bool done = false;
        QByteArray sink;
        const PulseServerConnection* connection;
    } answer{false, QByteArray(), &connection_};
    // The answer lives on this stack frame; the callback fills it on the connection's thread and
    // wakes the wait below.
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (info && info->default_sink_name)
                a->sink = QByteArray(info->default_sink_name);
            a->done = true;
            a->connection->wake();
        },
        &answer);
    if (!op)
        return false;
    connection_.waitFor([&] { return answer.done; }, openTimeout);
    // After a timeout the request is still running, and its callback would write into an answer
    // that no longer exists once this method returns.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    // Covers a timeout, a failed query and a server without a default sink alike.
    if (answer.sink.isEmpty())
        return false;
    defaultSink_ = answer.sink;

    const pa_sample_spec format = cueFormat();
    stream_ = pa_stream_new(context, "vantu dictate cue", &format, nullptr);
    if (!stream_)
        return false;
    // What was played of the last sound stays known: the owner resumes from it on the new stream.
    framesWritten_ = 0;
    sound_.reset();
    pa_stream_set_state_callback(stream_, &PulseAudioOutput::streamStateChanged, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t bytes, void* self) { static_cast<PulseAudioOutput*>(self)->fill(bytes); }, this);
    // The value -1 leaves a field to the server. Only tlength, the amount to keep queued, is set:
    // at 48000 frames a second, 0.04 seconds would be 1920 frames or 7680 bytes.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength =
        static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(bufferSeconds * PA_USEC_PER_SEC), &format));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // On this sink only: a new default is followed by closing and reopening, with the cue's
    // remainder resumed by the owner from what the stream really played.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                                      | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(stream_, answer.sink.constData(), &attr, flags, nullptr, nullptr) < 0) {
        closeStream();
        return false;
    }
    // The wait gives up the lock, so the connection's thread can run the state callback that ends
    // it.
    if (!connection_.waitForStreamReady(stream_, openTimeout)) {
        closeStream();
        return false;
    }
    // Set only once the stream is ready, as this is the name that later defaults are compared
    // with.
    sinkName_ = answer.sink;
    return true;
}

bool PulseAudioOutput::isRunning() const
{
    PulseServerConnection::Lock lock(connection_);
    return stream_ != nullptr;
}

void PulseAudioOutput::stop()
{
    // The callback is carried out of the locked block and called after it, so it may call back
    // into this object.
    std::function<void()> dropped;
    {
        PulseServerConnection::Lock lock(connection_);
        if (!stream_)
            return;
        if (sound_) {
            // What was handed over but not yet played counts as not played.
            lastPlayedFrames_ = framesPlayedOf(*sound_);
            dropped = takePlayedBack();
            sound_.reset();
        }
        closeStream();
    }
    if (dropped)
        dropped();
}

void PulseAudioOutput::closeStream()
{
    if (!stream_)
        return;
    // The timer goes with the stream, since its moment was computed from that stream's clock.
    cancelEndTimer();
    releaseStream(stream_);
    sinkName_.clear();
}

void PulseAudioOutput::streamStateChanged(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseAudioOutput*>(data);
    // waitForStreamReady() looks at the state again only when woken, so each change has to signal
    // it.
    self->connection_.wake();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Closing takes the Lock, which PulseAudio does not allow on its own loop thread, so the work
    // is queued to the thread this object lives on.
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        QMetaObject::invokeMethod(
            self, [self] { self->streamMayHaveFailed(); }, Qt::QueuedConnection);
}

// --- sounds -----------------------------------------------------------------------------

void PulseAudioOutput::play(Samples samples, std::function<void()> playedBack)
{
    std::function<void()> dropped;
    {
        PulseServerConnection::Lock lock(connection_);
        if (!stream_) {
            // Without a stream the sound counts as over at once, so a caller waiting for
            // playedBack is not left hanging.
            dropped = std::move(playedBack);
        } else {
            // The old sound's unwritten samples are discarded, but its callback still runs, after
            // the lock is released.
            dropped = takePlayedBack(); // interrupted
            cancelEndTimer();
            // After what is already queued at the server (at most bufferSeconds).
            sound_ = Sound{std::move(samples), framesWritten_, 0, std::move(playedBack)};
            lastPlayedFrames_ = 0;
            knownPlayed_ = 0;
            // Writes right away instead of waiting for the server's next request. A size of -1
            // cast to size_t means the query failed.
            const size_t writable = pa_stream_writable_size(stream_);
            if (writable != static_cast<size_t>(-1) && writable > 0)
                fill(writable);
            checkEnd();
        }
    }
    if (dropped)
        dropped();
}

std::function<void()> PulseAudioOutput::takePlayedBack()
{
    if (!sound_)
        return {};
    // A moved-from std::function has an unspecified value, so it is cleared explicitly; that way
    // the callback cannot be handed out twice.
    auto playedBack = std::move(sound_->playedBack);
    sound_->playedBack = nullptr;
    return playedBack;
}

qint64 PulseAudioOutput::playedFrames() const
{
    PulseServerConnection::Lock lock(connection_);
    // A sound played without a callback stays current after its end, as checkEnd() passes over it,
    // and its count then rests at its length.
    if (stream_ && sound_)
        return framesPlayedOf(*sound_);
    return lastPlayedFrames_;
}

void PulseAudioOutput::fill(size_t bytes)
{
    // The server may grant a smaller block than asked for, so writing goes on until the request is
    // used up.
    while (stream_ && bytes >= sizeof(float)) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data || size < sizeof(float))
            return;
        // Whole samples only: a block of 4099 bytes is used as 4096.
        size -= size % sizeof(float);
        auto* out = static_cast<float*>(data);
        const size_t frames = size / sizeof(float);
        size_t filled = 0;
        if (sound_ && sound_->written < sound_->samples->size()) {
            // With room for 480 frames and 100 samples left, 100 are copied and the other 380
            // become silence.
            filled = std::min(frames, sound_->samples->size() - sound_->written);
            std::memcpy(out, sound_->samples->data() + sound_->written, filled * sizeof(float));
            sound_->written += filled;
        }
        std::fill(out + filled, out + frames, 0.0f); // silence keeps the stream running
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // Silence counts too, which keeps this number in step with the stream's clock and makes it
        // usable as the next sound's startFrame.
        framesWritten_ += static_cast<qint64>(frames);
        bytes -= size;
    }
    // A timer already set is left alone. Otherwise checkEnd() sets one as soon as the last sample
    // has been written.
    if (sound_ && !endTimer_)
        checkEnd();
}

qint64 PulseAudioOutput::streamFramesPlayed() const
{
    pa_usec_t time = 0;
    if (!stream_ || pa_stream_get_time(stream_, &time) < 0)
        return -1;
    // From microseconds to frames: 250000 at 48000 frames a second gives 12000. The -1 above means
    // that the position is not known.
    return static_cast<qint64>(static_cast<double>(time) * AudioOutput::sampleRate / PA_USEC_PER_SEC);
}

qint64 PulseAudioOutput::framesPlayedOf(const Sound& sound) const
{
    const qint64 played = streamFramesPlayed();
    // With startFrame 4800 and 1000 samples written, stream frame 4700 gives 0, 5000 gives 200 and
    // 6200 gives 1000, as the rest is silence. Without a clock reading the last known count
    // stands, so it survives a failed stream.
    if (played >= 0)
        knownPlayed_ = std::clamp<qint64>(played - sound.startFrame, 0, static_cast<qint64>(sound.written));
    return knownPlayed_;
}

void PulseAudioOutput::checkEnd()
{
    cancelEndTimer();
    // The end can be timed only once the last sample has been handed over; until then fill() keeps
    // calling this.
    if (!stream_ || !sound_ || !sound_->playedBack || sound_->written < sound_->samples->size())
        return;
    const qint64 end = sound_->startFrame + static_cast<qint64>(sound_->samples->size());
    const qint64 played = streamFramesPlayed();
    if (played >= end) {
        lastPlayedFrames_ = static_cast<qint64>(sound_->samples->size());
        // Taken out before the reset destroys the sound that holds it. It is called with the
        // connection's lock held, often on the connection's thread.
        auto playedBack = takePlayedBack();
        sound_.reset();
        playedBack();
        return;
    }
    // Back when the stream should have played the last sample (soon again without timing yet).
    const double seconds = played < 0 ? 0.005 : static_cast<double>(end - played) / AudioOutput::sampleRate;
    // If 1000 frames are left at 48000 a second, the timer is set for about 21 ms. The lower bound
    // prevents a rapid series of timers when the clock lags slightly behind.
    armEndTimer(std::max(seconds, 0.001));
}

void PulseAudioOutput::armEndTimer(double seconds)
{
    endTimer_ = connection_.startTimer(
        seconds,
        [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* data) {
            // The event is freed and forgotten before checkEnd(), whose cancelEndTimer() would
            // otherwise free it a second time.
            auto* self = static_cast<PulseAudioOutput*>(data);
            a->time_free(event);
            self->endTimer_ = nullptr;
            self->checkEnd();
        },
        this);
}

void PulseAudioOutput::cancelEndTimer()
{
    if (!endTimer_)
        return;
    // Needs the connection's lock, or its thread, so that the timer cannot fire while it is being
    // freed.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_.loop());
    api->time_free(endTimer_);
    endTimer_ = nullptr;
}

} // namespace platform
