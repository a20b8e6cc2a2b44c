#pragma once

#include "platform/AudioBuffer.h"

#include <optional>

// The loudness meter of the microphone: what each buffer aims the meter at, and the
// smoothing that turns those aims into the value the widget shows.
namespace InputLevel {

constexpr double risingFactor = 0.65;
constexpr double fallingFactor = 0.28;

// Channel 0's RMS in dBFS mapped linearly from −50 dB (0) to −10 dB (1), clamped. None for a
// buffer without samples or frames. One pass, no allocation: runs on the audio thread.
std::optional<double> target(const AudioBuffer& buffer);

// One smoothing step towards target: quick to rise, slower to fall.
double smoothed(double current, double target);

} // namespace InputLevel
