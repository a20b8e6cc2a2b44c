/*
 * Records from the default input device and hands the tap float buffers of one fixed size. open()
 * starts the source and connects readyRead to readAvailable(), which gathers raw bytes in raw_ and
 * passes whole frames to appendSamples(); that converts them into pending_ and calls the tap each
 * time it fills. open() begins with close(), so a new recording starts with no leftovers from the
 * last.
 */
#include "platform/linux/sound/QtAudioCapture.h"

#include "platform/linux/sound/SampleConversion.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>

namespace platform {

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no error");
    case QAudio::OpenError:
        return QStringLiteral("the audio input device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("reading from the audio input device failed");
    case QAudio::UnderrunError:
        return QStringLiteral("the audio input device stopped delivering audio");
    case QAudio::FatalError:
        return QStringLiteral("the sound server failed");
    }
    return QStringLiteral("unknown audio error");
}

} // namespace

bool QtAudioCapture::open(AudioInput::Tap tap, QString& error)
{
    close();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        error = QStringLiteral("no audio input device is available");
        return false;
    }
    // The device's own rate and channel count; float samples when it offers them, else
    // converted here.
    QAudioFormat format = device.preferredFormat();
    QAudioFormat asFloat = format;
    asFloat.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(asFloat))
        format = asFloat;
    if (!format.isValid() || format.channelCount() < 1) {
        error = QStringLiteral("the audio input device reports no usable format");
        return false;
    }

    source_ = new QAudioSource(device, format, this);
    stream_ = source_->start();
    // A failed start can leave error() at NoError, so the stream and the state are checked as
    // well; such a case is reported as an open error, or the message would read "no error".
    if (!stream_ || source_->error() != QAudio::NoError || source_->state() == QAudio::StoppedState) {
        error = describe(source_->error() == QAudio::NoError ? QAudio::OpenError : source_->error());
        delete source_;
        source_ = nullptr;
        stream_ = nullptr;
        return false;
    }
    format_ = format;
    tap_ = std::move(tap);
    raw_.clear();
    raw_.reserve(static_cast<size_t>(format.bytesForFrames(AudioInput::bufferFrames * 2)));
    pending_.clear();
    pending_.reserve(static_cast<size_t>(AudioInput::bufferFrames * format.channelCount()));
    // Connected last, because readAvailable() relies on format_, tap_ and the emptied buffers.
    connect(stream_, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
    return true;
}

void QtAudioCapture::close()
{
    if (source_) {
        disconnect(stream_, nullptr, this, nullptr);
        source_->stop();
        // stream_ belongs to the source and goes with it, so both pointers are cleared together.
        delete source_;
        source_ = nullptr;
        stream_ = nullptr;
    }
    tap_ = nullptr; // releases what the tap holds (the recording's engine)
    raw_.clear();
    // A partly filled buffer is dropped here, not delivered: the tap only gets full ones.
    pending_.clear();
}

void QtAudioCapture::readAvailable()
{
    if (!stream_)
        return;
    const int frameBytes = format_.bytesPerFrame();
    char chunk[16384];
    // Reads until the device has nothing more to give, since one signal may stand for more than
    // one chunk.
    for (;;) {
        const qint64 got = stream_->read(chunk, sizeof chunk);
        if (got <= 0)
            break;
        raw_.insert(raw_.end(), chunk, chunk + got);
        const qint64 frames = static_cast<qint64>(raw_.size()) / frameBytes;
        if (frames > 0) {
            appendSamples(raw_.data(), frames);
            // A read can end inside a frame; the rest stays for the next read to complete. With
            // 6-byte frames, 16384 bytes give 2730 frames (16380 bytes) and leave 4.
            raw_.erase(raw_.begin(), raw_.begin() + frames * frameBytes);
        }
    }
}

// `values` counts single samples, not frames. If a full buffer were 2000 values with 1500 pending,
// 300 stereo frames (600 values) would add 500, deliver, and leave 100 pending.
void QtAudioCapture::appendSamples(const char* bytes, qint64 frames)
{
    const int channels = format_.channelCount();
    const qint64 sampleBytes = format_.bytesPerSample();
    const size_t fullBuffer = static_cast<size_t>(AudioInput::bufferFrames) * static_cast<size_t>(channels);
    qint64 values = frames * channels;
    while (values > 0) {
        // Fill the pending buffer up to one delivery, converting in place.
        const size_t have = pending_.size();
        const qint64 take = std::min<qint64>(values, static_cast<qint64>(fullBuffer - have));
        pending_.resize(have + static_cast<size_t>(take));
        convertToFloat(bytes, take, format_.sampleFormat(), pending_.data() + have);
        bytes += take * sampleBytes;
        values -= take;
        if (pending_.size() == fullBuffer) {
            // The buffer points into pending_, which is cleared and refilled after the call, so a
            // tap that needs the samples later must copy them.
            const AudioBuffer buffer{pending_.data(), AudioInput::bufferFrames, channels,
                                     static_cast<double>(format_.sampleRate())};
            if (tap_)
                tap_(buffer);
            pending_.clear();
        }
    }
}

} // namespace platform
