/*
 * Walks the chunks of a RIFF/WAVE byte array, keeping the format fields and returning at the first
 * data chunk.
 */
#include "support/WavReading.h"

#include <QFile>

#include <cstring>

namespace {
quint32 u32(const char* p)
{
    quint32 v;
    // Copied rather than cast, as a field may sit at an unaligned address.
    std::memcpy(&v, p, 4);
    return v; // little-endian host
}
quint16 u16(const char* p)
{
    quint16 v;
    std::memcpy(&v, p, 2);
    return v;
}
} // namespace

std::optional<WavContents> readWav(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    // The stored size leaves out the first 8 bytes: a file of 144 bytes must say 136.
    if (u32(bytes.constData() + 4) + 8 != quint32(bytes.size()))
        return std::nullopt; // the RIFF size must be final
    WavContents wav;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // Checked before the body is read, so the copies below stay within the array.
        if (body + qsizetype(size) > bytes.size())
            return std::nullopt;
        if (id == "fmt " && size >= 16) {
            wav.formatTag = u16(bytes.constData() + body);
            wav.channels = u16(bytes.constData() + body + 2);
            wav.sampleRate = int(u32(bytes.constData() + body + 4));
            wav.bitsPerSample = u16(bytes.constData() + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            // The sample width comes from the format chunk, so that chunk has to come first.
            if (!haveFormat)
                return std::nullopt;
            if (wav.bitsPerSample == 16) {
                wav.samples.resize(size / 2);
                std::memcpy(wav.samples.data(), bytes.constData() + body, wav.samples.size() * 2);
            }
            return wav;
        }
        // Chunks start at even offsets: a body of 5 bytes is followed by one padding byte, so the
        // next header is 6 bytes on.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<WavContents> readWavFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readWav(file.readAll());
}
