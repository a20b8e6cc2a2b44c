#pragma once

// One buffer of microphone audio in the input device's native format: 32-bit float samples,
// interleaved by channel. A view, valid only for the duration of the call it is passed to;
// whoever keeps audio copies it.
struct AudioBuffer {
    const float* samples = nullptr; // frameCount * channelCount values
    int frameCount = 0;
    int channelCount = 0;
    double sampleRate = 0;
};
