#pragma once

#include "platform/ServiceSlot.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// A mono output stream of float samples at `sampleRate` on the default output device, held
// open while running so that a sound starts without delay. Main thread, except where noted.
class AudioOutput {
public:
    static constexpr double sampleRate = 44100;
    using Samples = std::shared_ptr<const std::vector<float>>;

    virtual ~AudioOutput() = default;

    // Opens the stream on the current default device (silence until something is played).
    // Returns false when there is no output device or sound server.
    virtual bool start() = 0;
    virtual bool isRunning() const = 0;
    // Closes the stream. Sound not yet played back is dropped.
    virtual void stop() = 0;

    // Plays `samples` at once, interrupting whatever is playing. `playedBack` is called exactly
    // once, on any thread: when the last sample has been played back, or when the sound was
    // dropped (interrupted, stopped, device lost). Does nothing useful while not running.
    virtual void play(Samples samples, std::function<void()> playedBack) = 0;
    // How many frames of the sound last given to play() have been played back: so far while it
    // plays, else up to the moment it ended or was dropped. Frames handed to the device but
    // still queued when the sound was dropped count as not played.
    virtual qint64 playedFrames() const = 0;

    // Called on the main thread after the output device changed. The stream has then been
    // closed (as after stop()), so the handler opens it again and resumes what it was playing.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

inline AudioOutput& audioOutput() { return ServiceSlot<AudioOutput>::get(); }
inline void installAudioOutput(AudioOutput* output) { ServiceSlot<AudioOutput>::set(output); }

} // namespace platform
