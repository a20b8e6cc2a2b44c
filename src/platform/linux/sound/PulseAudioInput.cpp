#include "platform/linux/sound/PulseAudioInput.h"

#include "platform/linux/sound/PulseStreamRelease.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform {

namespace {

struct SourceFormat {
    QByteArray name;
    pa_sample_spec format{};
    pa_channel_map map{};
};

// The server's default source, asked for by the server's own alias for it. Lock held.
std::optional<SourceFormat> defaultSource(const PulseServerConnection& connection, pa_context* context)
{
    struct Answer {
        bool done = false;
        std::optional<SourceFormat> source;
        const PulseServerConnection* connection;
    } answer{false, std::nullopt, &connection};
    pa_operation* op = pa_context_get_source_info_by_name(
        context, "@DEFAULT_SOURCE@",
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (eol == 0 && info && !a->source)
                a->source = SourceFormat{QByteArray(info->name), info->sample_spec, info->channel_map};
            if (eol != 0)
                a->done = true;
            a->connection->wake();
        },
        &answer);
    if (!op)
        return std::nullopt;
    connection.waitFor([&] { return answer.done || pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                       PulseAudioInput::openTimeout);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return answer.source;
}

} // namespace

PulseAudioInput::PulseAudioInput() = default;

PulseAudioInput::~PulseAudioInput() { stop(); }

bool PulseAudioInput::isOpen() const
{
    PulseServerConnection::Lock lock(connection_);
    return stream_ != nullptr;
}

bool PulseAudioInput::streamIsUsable() const
{
    if (!stream_)
        return false;
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY;
}

bool PulseAudioInput::openAhead()
{
    // Nothing here waits for the server: the source is asked for and the stream connected on
    // the connection's thread, and a start that comes before they are done waits for them.
    PulseServerConnection::Lock lock(connection_);
    if (aheadQuery_ && pa_operation_get_state(aheadQuery_) != PA_OPERATION_RUNNING)
        cancelAheadQuery(); // its server went away before it answered
    if (tap_ || aheadQuery_)
        return true; // recording already, or opening
    if (stream_) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY || state == PA_STREAM_CREATING)
            return true;
        closeStream();
    }
    pa_context* context = connection_.readyContext();
    if (!context)
        return false; // no server now: the start says so
    aheadQuery_ = pa_context_get_source_info_by_name(
        context, "@DEFAULT_SOURCE@",
        [](pa_context* c, const pa_source_info* info, int eol, void* data) {
            static_cast<PulseAudioInput*>(data)->defaultSourceArrived(c, info, eol);
        },
        this);
    return aheadQuery_ != nullptr;
}

void PulseAudioInput::defaultSourceArrived(pa_context* context, const pa_source_info* info, int eol)
{
    if (eol == 0 && info && !stream_ && !tap_) {
        pa_sample_spec format = info->sample_spec;
        format.format = PA_SAMPLE_FLOAT32NE;
        prepareBuffers(format);
        if (!connectStream(context, info->name, format, &info->channel_map))
            closeStream();
    }
    if (eol != 0 || !info) {
        // The query ends with this call; only this object's hold on it is let go.
        if (aheadQuery_)
            pa_operation_unref(aheadQuery_);
        aheadQuery_ = nullptr;
        connection_.wake();
    }
}

void PulseAudioInput::cancelAheadQuery()
{
    if (!aheadQuery_)
        return;
    if (pa_operation_get_state(aheadQuery_) == PA_OPERATION_RUNNING)
        pa_operation_cancel(aheadQuery_);
    pa_operation_unref(aheadQuery_);
    aheadQuery_ = nullptr;
}

bool PulseAudioInput::start(Tap tap, LossHandler lost, AudioInputError& error)
{
    Tap released;
    {
        PulseServerConnection::Lock lock(connection_);
        released = std::move(tap_);
        tap_ = nullptr;
        lost_ = nullptr;
        lossReported_ = false;
        // A stream opened ahead that still runs is taken over with what it heard; any other
        // (one that failed since, say with its server) is opened afresh. One still opening is
        // waited for as a fresh one would be.
        if (!released) {
            // A query whose server went away is cancelled without an answer; the connection's
            // failure wakes this wait.
            connection_.waitFor([&] { return !aheadQuery_ || pa_operation_get_state(aheadQuery_) != PA_OPERATION_RUNNING; },
                                openTimeout);
            cancelAheadQuery();
            if (stream_)
                connection_.waitForStreamReady(stream_, openTimeout);
        }
        const bool openedAhead = !released && streamIsUsable();
        if (!openedAhead) {
            closeStream();
            if (!open(error)) {
                closeStream();
                return false;
            }
        }
        tap_ = std::move(tap);
        lost_ = std::move(lost);
        handOverPreRoll();
    }
    released = nullptr; // outside the server's lock
    return true;
}

AudioInputFailure PulseAudioInput::failureCause(AudioInputFailure otherwise) const
{
    pa_context* context = connection_.readyContext();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return AudioInputFailure::soundServerNotRunning;
    return otherwise;
}

bool PulseAudioInput::open(AudioInputError& error)
{
    // A server that has just come back is used at once.
    pa_context* context = connection_.connectNow(openTimeout);
    if (!context) {
        error = {AudioInputFailure::soundServerNotRunning, QStringLiteral("the sound server is not available")};
        return false;
    }
    const std::optional<SourceFormat> source = defaultSource(connection_, context);
    if (!source) {
        error = {failureCause(AudioInputFailure::noInputDevice), QStringLiteral("no audio input device is available")};
        return false;
    }
    // The device's own rate and channel count, in float samples (the server converts).
    pa_sample_spec format = source->format;
    format.format = PA_SAMPLE_FLOAT32NE;
    prepareBuffers(format);
    if (!connectStream(context, source->name.constData(), format, &source->map)
        || !connection_.waitForStreamReady(stream_, openTimeout)) {
        error = {failureCause(AudioInputFailure::deviceUnavailable),
                 QStringLiteral("the audio input device could not be opened")};
        return false;
    }
    return true;
}

void PulseAudioInput::prepareBuffers(const pa_sample_spec& format)
{
    channels_ = format.channels;
    sampleRate_ = format.rate;
    const size_t bufferValues = static_cast<size_t>(AudioInput::bufferFrames) * static_cast<size_t>(channels_);
    pending_.clear();
    pending_.reserve(bufferValues);
    partial_.clear();
    partial_.reserve(sizeof(float) * static_cast<size_t>(channels_));
    preRollCapacity_ = static_cast<size_t>(std::ceil(AudioInput::preRollSeconds * sampleRate_ / AudioInput::bufferFrames));
    preRoll_.assign(preRollCapacity_ * bufferValues, 0.0f);
    preRollFirst_ = preRollCount_ = 0;
}

bool PulseAudioInput::connectStream(pa_context* context, const char* device, const pa_sample_spec& format,
                                    const pa_channel_map* map)
{
    stream_ = pa_stream_new(context, "vantu dictate recording", &format, map);
    if (!stream_)
        return false;
    pa_stream_set_state_callback(stream_, &PulseAudioInput::streamStateChanged, this);
    pa_stream_set_read_callback(
        stream_, [](pa_stream*, size_t, void* self) { static_cast<PulseAudioInput*>(self)->readAvailable(); }, this);
    // Fragments of about one buffer keep the hand-off prompt without waking the thread often.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &format));
    return pa_stream_connect_record(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY) >= 0;
}

void PulseAudioInput::stop()
{
    Tap released;
    {
        PulseServerConnection::Lock lock(connection_);
        cancelAheadQuery();
        closeStream();
        released = std::move(tap_);
        tap_ = nullptr;
        lost_ = nullptr;
    }
    // What the tap holds (the recording's engine) is let go outside the server's lock.
    released = nullptr;
}

void PulseAudioInput::closeStream()
{
    if (!stream_)
        return;
    releaseStream(stream_);
    pending_.clear();
    partial_.clear();
    preRollFirst_ = preRollCount_ = 0;
}

void PulseAudioInput::streamStateChanged(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseAudioInput*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->streamFailed();
    // Wakes a start waiting for the stream.
    self->connection_.wake();
}

void PulseAudioInput::streamFailed()
{
    // A recording that loses its stream ends there, and whoever runs it hears why once. The
    // context fails before its streams do, so a server that went away is told from a device
    // that did.
    if (!tap_ || lossReported_)
        return;
    lossReported_ = true;
    pa_context* context = connection_.readyContext();
    const bool serverThere = context && pa_context_get_state(context) == PA_CONTEXT_READY;
    if (lost_)
        lost_(serverThere ? AudioInputLoss::deviceRemoved : AudioInputLoss::soundServerStopped);
}

void PulseAudioInput::readAvailable()
{
    const void* data = nullptr;
    size_t size = 0;
    while (stream_ && pa_stream_readable_size(stream_) > 0) {
        if (pa_stream_peek(stream_, &data, &size) < 0 || size == 0)
            return;
        if (data) // a hole (lost audio) gives no samples
            deliver(static_cast<const char*>(data), size);
        pa_stream_drop(stream_);
    }
}

void PulseAudioInput::deliver(const char* bytes, size_t size)
{
    const size_t sampleBytes = sizeof(float);
    const size_t fullBuffer = static_cast<size_t>(AudioInput::bufferFrames) * static_cast<size_t>(channels_);
    // A sample cut in two is finished from the front of this chunk.
    if (!partial_.empty()) {
        const size_t take = std::min(size, sampleBytes - partial_.size());
        partial_.insert(partial_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (partial_.size() < sampleBytes)
            return;
        float value;
        std::memcpy(&value, partial_.data(), sampleBytes);
        partial_.clear();
        pending_.push_back(value);
        if (pending_.size() == fullBuffer)
            deliverPending();
    }
    while (size >= sampleBytes) {
        const size_t have = pending_.size();
        const size_t take = std::min(size / sampleBytes, fullBuffer - have);
        pending_.resize(have + take);
        std::memcpy(pending_.data() + have, bytes, take * sampleBytes);
        bytes += take * sampleBytes;
        size -= take * sampleBytes;
        if (pending_.size() == fullBuffer)
            deliverPending();
    }
    if (size > 0)
        partial_.assign(bytes, bytes + size);
}

void PulseAudioInput::deliverPending()
{
    if (tap_) {
        tap_(AudioBuffer{pending_.data(), AudioInput::bufferFrames, channels_, sampleRate_});
    } else if (preRollCapacity_ > 0) {
        // Opened ahead: the oldest buffer makes room once the ring is full.
        const size_t values = pending_.size();
        const size_t slot = (preRollFirst_ + preRollCount_) % preRollCapacity_;
        std::copy(pending_.begin(), pending_.end(), preRoll_.begin() + static_cast<std::ptrdiff_t>(slot * values));
        if (preRollCount_ < preRollCapacity_)
            ++preRollCount_;
        else
            preRollFirst_ = (preRollFirst_ + 1) % preRollCapacity_;
    }
    pending_.clear();
}

void PulseAudioInput::handOverPreRoll()
{
    const size_t values = static_cast<size_t>(AudioInput::bufferFrames) * static_cast<size_t>(channels_);
    for (size_t i = 0; i < preRollCount_ && tap_; ++i) {
        const size_t slot = (preRollFirst_ + i) % preRollCapacity_;
        tap_(AudioBuffer{preRoll_.data() + slot * values, AudioInput::bufferFrames, channels_, sampleRate_});
    }
    preRollFirst_ = preRollCount_ = 0;
}

} // namespace platform
