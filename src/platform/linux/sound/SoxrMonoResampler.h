#pragma once

#include <QString>

#include <cstdint>
#include <random>
#include <vector>

struct soxr;

namespace platform {

// Streams interleaved float audio of any rate and channel count into mono 16-bit samples (with
// dither) at one output rate, keeping the filter's state across buffers so buffer edges leave no trace.
// Not thread-safe: one stream, one thread.
class SoxrMonoResampler {
public:
    explicit SoxrMonoResampler(double outputRate);
    ~SoxrMonoResampler();
    SoxrMonoResampler(const SoxrMonoResampler&) = delete;
    SoxrMonoResampler& operator=(const SoxrMonoResampler&) = delete;

    // Appends the converted samples of `frames` frames to `out`. The channels are averaged. A
    // new input rate ends the old stream (its tail is flushed) and starts a new one. False,
    // with lastError(), when the resampler fails.
    bool process(const float* interleaved, int frames, int channels, double inputRate, std::vector<int16_t>& out);
    // Ends the stream: appends what the filter still holds. The next process() starts afresh.
    void flush(std::vector<int16_t>& out);

    double outputRate() const { return outputRate_; }
    const QString& lastError() const { return lastError_; }

private:
    bool ensureStream(double inputRate);
    void appendConverted(size_t count, std::vector<int16_t>& out);

    double outputRate_;
    double inputRate_ = 0;
    soxr* stream_ = nullptr;
    std::vector<float> mono_;
    std::vector<float> converted_;
    std::minstd_rand noise_{1};
    QString lastError_;
};

} // namespace platform
