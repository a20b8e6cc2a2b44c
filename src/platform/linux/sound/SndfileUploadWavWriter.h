#pragma once

#include "platform/UploadWavWriter.h"
#include "platform/linux/sound/SoxrMonoResampler.h"

#include <vector>

struct sf_private_tag;

namespace platform {

// An upload WAV file written with libsndfile, fed through the soxr resampler.
class SndfileUploadWavWriter : public UploadWavWriter {
public:
    // Takes ownership of an open libsndfile handle and of the descriptor under it.
    SndfileUploadWavWriter(sf_private_tag* file, int fd);
    ~SndfileUploadWavWriter() override;

    bool append(const AudioBuffer& buffer) override;
    bool appendSamples(const int16_t* samples, int count) override;
    void close() override;
    qint64 framesWritten() const override { return framesWritten_; }

private:
    sf_private_tag* file_;
    int fd_;
    SoxrMonoResampler resampler_{UploadWavWriter::sampleRate};
    std::vector<int16_t> converted_;
    qint64 framesWritten_ = 0;
};

class SndfileUploadWavWriterFactory : public UploadWavWriterFactory {
public:
    std::unique_ptr<UploadWavWriter> openForWriting(const QString& path, QString& error) override;
};

} // namespace platform
