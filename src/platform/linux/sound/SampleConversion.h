#pragma once

#include <QAudioFormat>

namespace platform {

// Turns `count` interleaved samples of the device's sample format into floats in −1…1. Formats
// Qt does not name give silence.
void convertToFloat(const char* bytes, qint64 count, QAudioFormat::SampleFormat format, float* out);

} // namespace platform
