#pragma once

#include <memory>
#include <vector>

// The two chimes, synthesised in memory: mono float samples at 44100 Hz.
namespace CueTones {

constexpr double sampleRate = 44100;
constexpr int toneFrames = 1874;                        // about 42.5 ms
constexpr int gapFrames = 1323;                         // 30 ms of silence between tones
constexpr double startFrequencies[] = {1046.5, 1318.5}; // rising
constexpr double stopFrequencies[] = {1318.5, 1046.5};  // falling

// The envelope and partials of one tone at time t (seconds) since the tone's start.
double toneSample(double frequency, double t);

// Tones of the given frequencies in order, separated by the silent gap; none when there are
// no frequencies.
std::shared_ptr<const std::vector<float>> makeBuffer(const std::vector<double>& frequencies);

} // namespace CueTones
