#pragma once

#include "audio/AudioBuffer.h"
#include "platform/ServiceSlot.h"

#include <QString>

#include <functional>

namespace platform {

// The microphone: the default input device at its native rate and channel count, delivered as
// float samples in buffers of `bufferFrames` frames on an audio thread of its own.
class AudioInput {
public:
    static constexpr int bufferFrames = 1024;
    using Tap = std::function<void(const AudioBuffer&)>;

    virtual ~AudioInput() = default;

    // Installs `tap` (replacing any earlier one) and starts recording. Returns false, with a
    // description of the failure in `error`, when the device or the sound server cannot be
    // opened; the tap is then removed again. Main thread.
    virtual bool start(Tap tap, QString& error) = 0;
    // Stops recording and removes the tap. When it returns the tap is not running and will not
    // be called again. Harmless when not started. Main thread.
    virtual void stop() = 0;
};

inline AudioInput& audioInput() { return ServiceSlot<AudioInput>::get(); }
inline void installAudioInput(AudioInput* input) { ServiceSlot<AudioInput>::set(input); }

} // namespace platform
