/*
 * Converts raw device samples to float by subtracting the format's zero point and scaling by its
 * half range; float input is copied unchanged.
 */
#include "platform/linux/sound/SampleConversion.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Copies each sample out with memcpy because `bytes` need not be aligned for Sample.
template <class Sample>
void convert(const char* bytes, qint64 count, float* out, double offset, double scale)
{
    for (qint64 i = 0; i < count; ++i) {
        Sample v;
        std::memcpy(&v, bytes + i * static_cast<qint64>(sizeof(Sample)), sizeof v);
        out[i] = static_cast<float>((static_cast<double>(v) - offset) * scale);
    }
}

} // namespace

void convertToFloat(const char* bytes, qint64 count, QAudioFormat::SampleFormat format, float* out)
{
    switch (format) {
    case QAudioFormat::Float:
        std::memcpy(out, bytes, static_cast<size_t>(count) * sizeof(float));
        return;
    case QAudioFormat::Int16:
        convert<qint16>(bytes, count, out, 0.0, 1.0 / 32768.0);
        return;
    case QAudioFormat::Int32:
        convert<qint32>(bytes, count, out, 0.0, 1.0 / 2147483648.0);
        return;
    case QAudioFormat::UInt8:
        // Unsigned samples rest at 128: 0 becomes -1, 128 becomes 0 and 255 becomes 127/128.
        convert<quint8>(bytes, count, out, 128.0, 1.0 / 128.0);
        return;
    default:
        std::fill(out, out + count, 0.0f);
        return;
    }
}

} // namespace platform
