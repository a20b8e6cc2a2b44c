/*
 * Turns a buffer's loudness into a meter position and eases the shown value towards it.
 */
#include "audio/InputLevel.h"

#include <algorithm>
#include <cmath>

namespace InputLevel {

std::optional<double> target(const AudioBuffer& buffer)
{
    if (!buffer.samples || buffer.frameCount <= 0 || buffer.channelCount <= 0)
        return std::nullopt;
    // Channel 0 only, summed in single precision.
    float sum = 0.0f;
    const float* p = buffer.samples;
    const int stride = buffer.channelCount;
    for (int i = 0; i < buffer.frameCount; ++i, p += stride)
        sum += *p * *p;
    const double rms = std::sqrt(sum / static_cast<float>(buffer.frameCount));
    // The floor keeps log10 away from zero: silence gives -120 dB, clamped to 0. An RMS of 0.1 is
    // -20 dB and gives 0.75.
    const double decibels = 20.0 * std::log10(std::max(rms, 0.000001));
    return std::clamp((decibels + 50.0) / 40.0, 0.0, 1.0);
}

double smoothed(double current, double target)
{
    // From 0 towards 1 a step reaches 0.65; from 1 towards 0, 0.72.
    const double k = current < target ? risingFactor : fallingFactor;
    return current + (target - current) * k;
}

} // namespace InputLevel
