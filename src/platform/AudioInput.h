#pragma once

#include "platform/AudioBuffer.h"
#include "platform/ServiceSlot.h"

#include <QString>

#include <functional>

namespace platform {

// Why the microphone could not be started.
enum class AudioInputFailure {
    soundServerNotRunning, // no sound server (PipeWire or PulseAudio) answers
    noInputDevice,         // the sound server has no input device
    deviceUnavailable,     // the device is there but would not record (held by another program, say)
};

// Why a running recording lost its microphone.
enum class AudioInputLoss {
    soundServerStopped, // the sound server went away
    deviceRemoved,      // the sound server is there, the device is not (unplugged, say)
};

struct AudioInputError {
    AudioInputFailure cause = AudioInputFailure::deviceUnavailable;
    QString description;
};

// The microphone: the default input device at its native rate and channel count, delivered as
// float samples in buffers of `bufferFrames` frames on an audio thread of its own.
class AudioInput {
public:
    static constexpr int bufferFrames = 1024;
    // How much audio from before start() a microphone opened ahead hands to the tap first.
    static constexpr double preRollSeconds = 0.5;
    using Tap = std::function<void(const AudioBuffer&)>;
    using LossHandler = std::function<void(AudioInputLoss)>;

    virtual ~AudioInput() = default;

    // Installs `tap` (replacing any earlier one) and starts recording. When the microphone was
    // opened ahead (openAhead), the tap is first given its last preRollSeconds of audio, on
    // this thread, before this returns. Returns false, with the cause in `error`, when the
    // device or the sound server cannot be opened; the tap is then removed again. `lost` is
    // called once, on the audio thread, when the recording loses its microphone; the tap gets
    // nothing more then. Main thread.
    virtual bool start(Tap tap, LossHandler lost, AudioInputError& error) = 0;
    // Stops recording, or closes a microphone opened ahead, and removes the tap. When it
    // returns the tap is not running and will not be called again. Harmless when not started.
    // Main thread.
    virtual void stop() = 0;
    // Opens the microphone ahead of a recording that may follow, keeping only its last
    // preRollSeconds of audio until start() takes it over, so that speech beginning the moment
    // the recording is asked for is not cut. False when it cannot be opened (start() then
    // tries again). Harmless when already open. Main thread.
    virtual bool openAhead() = 0;

    // start() without a loss handler, with the failure as text.
    bool start(Tap tap, QString& error)
    {
        AudioInputError failure;
        const bool started = start(std::move(tap), nullptr, failure);
        if (!started)
            error = failure.description;
        return started;
    }
};

inline AudioInput& audioInput() { return ServiceSlot<AudioInput>::get(); }
inline void installAudioInput(AudioInput* input) { ServiceSlot<AudioInput>::set(input); }

} // namespace platform
