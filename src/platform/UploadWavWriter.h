#pragma once

#include "platform/AudioBuffer.h"
#include "platform/ServiceSlot.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// A WAV file being written in the speech service's upload format: RIFF/WAVE, PCM, one channel,
// 16000 samples per second, 16-bit signed little-endian samples. Audio of any rate and channel
// count is converted as it arrives, the converter keeping its state from one buffer to the next.
// One writer, one thread at a time.
class UploadWavWriter {
public:
    static constexpr double sampleRate = 16000.0;

    // Closes the file (see close()).
    virtual ~UploadWavWriter() = default;

    // Converts one buffer and appends the result. False when the buffer was dropped (conversion
    // or write error); the file stays usable for the next buffer.
    virtual bool append(const AudioBuffer& buffer) = 0;
    // Appends samples already in the upload format.
    virtual bool appendSamples(const int16_t* samples, int count) = 0;
    // Writes what the converter still holds, completes the header and closes the file. Appends
    // after this do nothing.
    virtual void close() = 0;
    // Frames written so far.
    virtual qint64 framesWritten() const = 0;
};

// Opens upload files. Safe from any thread.
class UploadWavWriterFactory {
public:
    virtual ~UploadWavWriterFactory() = default;
    // Creates (or truncates) the file at `path`, readable and writable by the user only. None,
    // with the reason in `error`, when it cannot be opened.
    virtual std::unique_ptr<UploadWavWriter> openForWriting(const QString& path, QString& error) = 0;
};

inline UploadWavWriterFactory& uploadWavWriterFactory() { return ServiceSlot<UploadWavWriterFactory>::get(); }
inline void installUploadWavWriterFactory(UploadWavWriterFactory* factory)
{
    ServiceSlot<UploadWavWriterFactory>::set(factory);
}

} // namespace platform
