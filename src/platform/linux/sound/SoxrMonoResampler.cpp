/*
 * Mixes audio down to mono, resamples it with soxr and rounds it to dithered 16-bit samples.
 * process() creates the stream on first use and keeps it between calls, so the filter may hold
 * samples back until later input or flush(). The last samples of a recording therefore only come
 * out if flush() is called; the destructor just frees the stream.
 */
#include "platform/linux/sound/SoxrMonoResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace platform {

SoxrMonoResampler::SoxrMonoResampler(double outputRate) : outputRate_(outputRate) {}

SoxrMonoResampler::~SoxrMonoResampler()
{
    if (stream_)
        soxr_delete(stream_);
}

// Overwrites stream_ when the rate differs, so the old stream must be gone by then; process()
// flushes it first.
bool SoxrMonoResampler::ensureStream(double inputRate)
{
    if (stream_ && inputRate == inputRate_)
        return true;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    stream_ = soxr_create(inputRate, outputRate_, 1, &error, &io, &quality, nullptr);
    if (error || !stream_) {
        lastError_ = QStringLiteral("soxr: ") + QString::fromUtf8(error ? error : "no resampler");
        if (stream_)
            soxr_delete(stream_);
        stream_ = nullptr;
        return false;
    }
    inputRate_ = inputRate;
    return true;
}

void SoxrMonoResampler::appendConverted(size_t count, std::vector<int16_t>& out)
{
    // Triangular dither of one step: without it, the digital silence between words becomes
    // frames of exactly zero energy, which throws the recogniser's feature normalisation off.
    std::uniform_real_distribution<float> step(0.0f, 1.0f);
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const float dither = step(noise_) - step(noise_);
        // The dither lies between -1 and 1 and can push a peak out of range: 1.0 with dither 0.5
        // gives 32767.5, which is clamped to 32767 before the cast.
        const float v = std::clamp(converted_[i] * 32767.0f + dither, -32768.0f, 32767.0f);
        out.push_back(static_cast<int16_t>(std::lround(v)));
    }
}

bool SoxrMonoResampler::process(const float* interleaved, int frames, int channels, double inputRate,
                                std::vector<int16_t>& out)
{
    // Empty input counts as success and leaves the stream untouched.
    if (frames <= 0 || channels <= 0 || !interleaved || !(inputRate > 0))
        return true;
    // The old stream's tail goes into `out` before any sample at the new rate, which keeps the
    // order.
    if (stream_ && inputRate != inputRate_)
        flush(out);
    if (!ensureStream(inputRate))
        return false;

    mono_.resize(static_cast<size_t>(frames));
    const float scale = 1.0f / static_cast<float>(channels);
    for (int f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[static_cast<size_t>(f) * channels + c];
        mono_[static_cast<size_t>(f)] = sum * scale;
    }

    // Room for the expected output plus some slack: 480 frames from 48000 to 16000 give 160 + 64 =
    // 224. Output that doesn't fit is fetched by further rounds of the loop.
    const size_t capacity = static_cast<size_t>(std::ceil(frames * outputRate_ / inputRate)) + 64;
    converted_.resize(capacity);
    size_t offset = 0;
    while (offset < mono_.size()) {
        size_t used = 0;
        size_t produced = 0;
        if (soxr_error_t error = soxr_process(stream_, mono_.data() + offset, mono_.size() - offset, &used,
                                              converted_.data(), capacity, &produced)) {
            lastError_ = QStringLiteral("soxr: ") + QString::fromUtf8(error);
            return false;
        }
        appendConverted(produced, out);
        offset += used;
        // Without progress on either side the loop would never end.
        if (used == 0 && produced == 0)
            break;
    }
    return true;
}

void SoxrMonoResampler::flush(std::vector<int16_t>& out)
{
    if (!stream_)
        return;
    converted_.resize(4096);
    for (;;) {
        size_t produced = 0;
        // Null input tells soxr that the input has ended; it then hands out the rest in blocks
        // until none is left. A stream ended this way takes no more input, so it is deleted below.
        if (soxr_process(stream_, nullptr, 0, nullptr, converted_.data(), converted_.size(), &produced) || produced == 0)
            break;
        appendConverted(produced, out);
    }
    soxr_delete(stream_);
    stream_ = nullptr;
    inputRate_ = 0;
}

} // namespace platform
