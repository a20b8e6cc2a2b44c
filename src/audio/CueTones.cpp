/*
 * Synthesises the chimes: makeBuffer lays tones into a zero-filled buffer, where the frames it
 * steps over stay silent, and toneSample computes each sample.
 */
#include "audio/CueTones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CueTones {

double toneSample(double frequency, double t)
{
    const double attack = std::min(t / 0.003, 1.0);
    const double decay = std::exp(-56.0 * t);
    // Full until 0.03 s, then a straight fall to 0 at 0.0425 s (0.5 at 0.03625 s), so the tone
    // ends without a click.
    const double release = std::clamp((0.0425 - t) / 0.0125, 0.0, 1.0);
    const double twoPi = 2.0 * std::numbers::pi;
    return (std::sin(twoPi * frequency * t) + 0.18 * std::sin(2.0 * twoPi * frequency * t)) * (decay * attack * release)
           * 0.32;
}

std::shared_ptr<const std::vector<float>> makeBuffer(const std::vector<double>& frequencies)
{
    const int n = static_cast<int>(frequencies.size());
    if (n == 0)
        return nullptr;
    // Two tones take 2 * 1874 + 1323 = 5071 frames; no gap follows the last.
    auto samples = std::make_shared<std::vector<float>>(static_cast<size_t>(n * toneFrames + (n - 1) * gapFrames), 0.0f);
    size_t offset = 0;
    for (int tone = 0; tone < n; ++tone) {
        for (int i = 0; i < toneFrames; ++i)
            (*samples)[offset + i] = static_cast<float>(toneSample(frequencies[tone], i / sampleRate));
        offset += toneFrames + gapFrames;
    }
    return samples;
}

} // namespace CueTones
