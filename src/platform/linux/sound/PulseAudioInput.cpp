#include "platform/linux/sound/PulseAudioInput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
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

PulseAudioInput::PulseAudioInput()
{
    PulseServerConnection::Lock lock(connection_);
    connection_.setStateHandler([this](bool ready) {
        if (ready)
            resumeOnReturnedServer();
    });
}

PulseAudioInput::~PulseAudioInput()
{
    {
        PulseServerConnection::Lock lock(connection_);
        connection_.setStateHandler(nullptr);
    }
    stop();
}

bool PulseAudioInput::isOpen() const
{
    PulseServerConnection::Lock lock(connection_);
    return stream_ != nullptr;
}

bool PulseAudioInput::start(Tap tap, QString& error)
{
    stop();
    PulseServerConnection::Lock lock(connection_);
    if (!open(error)) {
        closeStream();
        return false;
    }
    tap_ = std::move(tap);
    return true;
}

bool PulseAudioInput::open(QString& error)
{
    // A server that has just come back is used at once.
    pa_context* context = connection_.connectNow(openTimeout);
    if (!context) {
        error = QStringLiteral("the sound server is not available");
        return false;
    }
    const std::optional<SourceFormat> source = defaultSource(connection_, context);
    if (!source) {
        error = QStringLiteral("no audio input device is available");
        return false;
    }
    // The device's own rate and channel count, in float samples (the server converts).
    pa_sample_spec format = source->format;
    format.format = PA_SAMPLE_FLOAT32NE;
    channels_ = format.channels;
    sampleRate_ = format.rate;
    if (!connectStream(context, source->name.constData(), format, &source->map)) {
        error = QStringLiteral("the audio input device could not be opened");
        return false;
    }
    if (!connection_.waitForStreamReady(stream_, openTimeout)) {
        error = QStringLiteral("the audio input device could not be opened");
        return false;
    }
    const size_t bufferValues = static_cast<size_t>(AudioInput::bufferFrames) * static_cast<size_t>(channels_);
    pending_.clear();
    pending_.reserve(bufferValues);
    partial_.clear();
    partial_.reserve(sizeof(float) * static_cast<size_t>(channels_));
    return true;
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

void PulseAudioInput::resumeOnReturnedServer()
{
    // A recording whose stream died with the server goes on in the format it began with (the
    // engine takes one format per recording; the server converts), on the default source.
    if (!tap_ || !stream_ || pa_stream_get_state(stream_) == PA_STREAM_READY)
        return;
    closeStream();
    pa_sample_spec format;
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<uint32_t>(sampleRate_);
    format.channels = static_cast<uint8_t>(channels_);
    if (!connectStream(connection_.readyContext(), nullptr, format, nullptr))
        closeStream();
}

void PulseAudioInput::stop()
{
    Tap released;
    {
        PulseServerConnection::Lock lock(connection_);
        closeStream();
        released = std::move(tap_);
        tap_ = nullptr;
    }
    // What the tap holds (the recording's engine) is let go outside the server's lock.
    released = nullptr;
}

void PulseAudioInput::closeStream()
{
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // Also fine for a stream whose server has gone: it is only let go then.
    if (pa_stream_get_state(stream_) == PA_STREAM_READY)
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    pending_.clear();
    partial_.clear();
}

void PulseAudioInput::streamStateChanged(pa_stream*, void* self)
{
    // Wakes a start waiting for the stream; a stream that failed later simply delivers no more.
    static_cast<PulseAudioInput*>(self)->connection_.wake();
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
    const AudioBuffer buffer{pending_.data(), AudioInput::bufferFrames, channels_, sampleRate_};
    if (tap_)
        tap_(buffer);
    pending_.clear();
}

} // namespace platform
