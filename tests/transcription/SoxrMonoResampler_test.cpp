/*
 * Feeds synthetic sine tones through the resampler and judges the 16-bit mono output by
 * measurement, since exact samples depend on the filter and dither. One helper builds the float
 * input; two others read pitch and strength back out of the result. Each test calls process for
 * its buffers, appending to one output vector, and then flush, after which the total length can be
 * compared with the input's duration.
 */
#include "platform/linux/sound/SoxrMonoResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Interleaved frames of a sine tone, the same on every channel.
std::vector<float> tone(double frequency, double rate, int frames, int channels, double amplitude, long startFrame = 0)
{
    // Passing the count of frames already sent as startFrame keeps the phase continuous between
    // buffers. A 1024-frame buffer at 48 kHz holds about 9.39 cycles of 440 Hz, so restarting at
    // zero would put a jump at every boundary.
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(startFrame + f) / rate;
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * t));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f) * channels + c] = v;
    }
    return samples;
}

// Power of one frequency in a signal (Goertzel).
double powerAt(const std::vector<int16_t>& samples, size_t from, size_t count, double frequency, double rate)
{
    // The result is not divided by count, so two powers compare only over stretches of equal
    // length.
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// Zero crossings per second over a stretch of the signal.
double crossingsPerSecond(const std::vector<int16_t>& samples, size_t from, size_t count, double rate)
{
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        // Zero counts as positive, so a run such as -1, 0, 1 is one crossing, not two. A pure tone
        // gives twice its frequency.
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    return crossings * rate / static_cast<double>(count);
}

TEST(SoxrMonoResampler, A48kHzStereoToneBecomesA16kHzMonoToneAcrossBufferBoundaries)
{
    constexpr double inRate = 48000, outRate = 16000, frequency = 440;
    constexpr int bufferFrames = 1024, buffers = 94; // about 2 s
    platform::SoxrMonoResampler resampler(outRate);
    std::vector<int16_t> out;

    long framesIn = 0;
    for (int b = 0; b < buffers; ++b) {
        const auto buffer = tone(frequency, inRate, bufferFrames, 2, 0.5, framesIn);
        ASSERT_TRUE(resampler.process(buffer.data(), bufferFrames, 2, inRate, out)) << resampler.lastError().toStdString();
        framesIn += bufferFrames;
        // The stream keeps pace with its input, short only of the filter's delay (under 50 ms).
        const double expected = framesIn * outRate / inRate;
        EXPECT_LE(static_cast<double>(out.size()), expected + 1) << "after buffer " << b;
        EXPECT_GE(static_cast<double>(out.size()), expected - 800) << "after buffer " << b;
    }
    resampler.flush(out);
    EXPECT_NEAR(static_cast<double>(out.size()), framesIn * outRate / inRate, 2.0);

    // Away from the edges, the tone is where it was and as loud (both channels averaged).
    const size_t from = 4000, count = 16000;
    EXPECT_NEAR(crossingsPerSecond(out, from, count, outRate), 2 * frequency, 4.0);
    // One second of signal holds whole cycles of both 440 and 523 Hz, so the tone itself hardly
    // leaks into the second measurement.
    EXPECT_GT(powerAt(out, from, count, frequency, outRate), 1000 * powerAt(out, from, count, 523.0, outRate));
    double sumSquares = 0;
    for (size_t i = from; i < from + count; ++i)
        sumSquares += (out[i] / 32767.0) * (out[i] / 32767.0);
    // A sine of amplitude 0.5 has an RMS of about 0.354; summing the two channels instead of
    // averaging them would give about 0.707.
    EXPECT_NEAR(std::sqrt(sumSquares / count), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SoxrMonoResampler, ChannelsAreAveraged)
{
    constexpr int frames = 4800;
    std::vector<float> stereo(frames * 2);
    const auto left = tone(300, 48000, frames, 1, 0.8);
    for (int f = 0; f < frames; ++f) {
        stereo[f * 2] = left[f];
        stereo[f * 2 + 1] = -left[f]; // opposite phase: the mix is silent
    }
    platform::SoxrMonoResampler resampler(16000);
    std::vector<int16_t> out;
    ASSERT_TRUE(resampler.process(stereo.data(), frames, 2, 48000, out));
    resampler.flush(out);
    ASSERT_EQ(out.size(), 1600u);
    for (int16_t v : out)
        ASSERT_LE(std::abs(v), 1) << "silence but for the dither";
}

TEST(SoxrMonoResampler, ANewInputRateContinuesTheStreamAtTheOutputRate)
{
    platform::SoxrMonoResampler resampler(16000);
    std::vector<int16_t> out;
    const auto first = tone(440, 48000, 48000, 1, 0.5);
    ASSERT_TRUE(resampler.process(first.data(), 48000, 1, 48000, out));
    const auto second = tone(440, 22050, 22050, 1, 0.5);
    ASSERT_TRUE(resampler.process(second.data(), 22050, 1, 22050, out));
    resampler.flush(out);
    // One second at each input rate makes 16000 + 16000 samples. Were the second still treated as
    // 48 kHz, it would add only 7350.
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 4.0);
    // Samples 20000 to 30000 lie wholly within the second tone, so this checks the pitch after the
    // rate change.
    EXPECT_NEAR(crossingsPerSecond(out, 20000, 10000, 16000), 880.0, 4.0);
}

} // namespace
