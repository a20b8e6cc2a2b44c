#include "platform/linux/sound/SndfileUploadWavWriter.h"

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SndfileUploadWavWriter::SndfileUploadWavWriter(sf_private_tag* file, int fd) : file_(file), fd_(fd) {}

SndfileUploadWavWriter::~SndfileUploadWavWriter() { close(); }

bool SndfileUploadWavWriter::append(const AudioBuffer& buffer)
{
    if (!file_)
        return false;
    converted_.clear();
    if (!resampler_.process(buffer.samples, buffer.frameCount, buffer.channelCount, buffer.sampleRate, converted_))
        return false;
    return appendSamples(converted_.data(), int(converted_.size()));
}

bool SndfileUploadWavWriter::appendSamples(const int16_t* samples, int count)
{
    if (!file_)
        return false;
    if (count <= 0)
        return true;
    const sf_count_t written = sf_write_short(file_, samples, count);
    if (written > 0)
        framesWritten_ += written;
    return written == count;
}

void SndfileUploadWavWriter::close()
{
    if (!file_)
        return;
    // The filter's last few milliseconds belong to the recording too.
    converted_.clear();
    resampler_.flush(converted_);
    appendSamples(converted_.data(), int(converted_.size()));
    sf_close(file_); // writes the final sizes into the header
    ::close(fd_);
    file_ = nullptr;
    fd_ = -1;
}

std::unique_ptr<UploadWavWriter> SndfileUploadWavWriterFactory::openForWriting(const QString& path, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW and 0600: a recording of the user's voice goes only into a file of the user's.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    if (::fchmod(fd, 0600) != 0) {
        error = QStringLiteral("cannot restrict %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = int(UploadWavWriter::sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The descriptor stays ours (SF_FALSE), so it is closed exactly once whatever happens.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        error = QStringLiteral("cannot write WAV to %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SndfileUploadWavWriter>(file, fd);
}

} // namespace platform
