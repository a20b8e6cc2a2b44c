/*
 * Checks platform::convertToFloat by copying typed samples into raw bytes, converting them and
 * comparing the floats exactly.
 */
#include "platform/linux/sound/SampleConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

template <class T>
std::vector<float> converted(std::vector<T> samples, QAudioFormat::SampleFormat format)
{
    std::vector<char> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    // Filled with 99 so that a sample left unwritten cannot pass for silence.
    std::vector<float> out(samples.size(), 99.0f);
    platform::convertToFloat(bytes.data(), static_cast<qint64>(samples.size()), format, out.data());
    return out;
}

TEST(SampleConversion, integerFormatsScaleToTheUnitRange)
{
    // Samples are divided by 32768, so 16384 gives 0.5 and 32767 stays just below 1.
    EXPECT_EQ(converted<qint16>({-32768, 0, 16384, 32767}, QAudioFormat::Int16),
              (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767 / 32768.0f}));
    EXPECT_EQ(converted<qint32>({INT32_MIN, 0, 1 << 30}, QAudioFormat::Int32), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
    // Unsigned bytes are centred on 128: (192 - 128) / 128 = 0.5.
    EXPECT_EQ(converted<quint8>({0, 128, 192}, QAudioFormat::UInt8), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
}

TEST(SampleConversion, floatPassesThroughAndUnknownIsSilence)
{
    EXPECT_EQ(converted<float>({-0.25f, 0.75f}, QAudioFormat::Float), (std::vector<float>{-0.25f, 0.75f}));
    EXPECT_EQ(converted<float>({0.5f, 0.5f}, QAudioFormat::Unknown), (std::vector<float>{0.0f, 0.0f}));
}

} // namespace
