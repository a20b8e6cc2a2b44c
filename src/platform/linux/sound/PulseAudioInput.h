#pragma once

#include "platform/AudioInput.h"
#include "platform/linux/sound/PulseServerConnection.h"

#include <vector>

struct pa_channel_map;
struct pa_context;
struct pa_sample_spec;
struct pa_stream;

namespace platform {

// The microphone straight on the sound server (PulseAudio, or PipeWire's PulseAudio service):
// a record stream on the server's default source at its own rate and channel count, in float
// samples, cut into buffers of AudioInput::bufferFrames frames that the tap receives on the
// connection's thread. The connection survives the server: a recording whose server goes away
// pauses, and goes on (in the same format) on the server's default source once the server is
// back; a start while there is no server fails, and works again once it is back.
class PulseAudioInput : public AudioInput {
public:
    // How long a start may wait for the server's answers (it is normally a few milliseconds).
    static constexpr double openTimeout = 3.0;

    PulseAudioInput();
    ~PulseAudioInput() override;

    bool start(Tap tap, QString& error) override;
    void stop() override;

    // Whether a record stream is open (also one whose server went away, until stop()).
    bool isOpen() const;

private:
    bool open(QString& error);
    bool connectStream(pa_context* context, const char* device, const pa_sample_spec& format, const pa_channel_map* map);
    void resumeOnReturnedServer();
    void closeStream();
    void readAvailable();
    void deliver(const char* bytes, size_t size);
    void deliverPending();
    static void streamStateChanged(pa_stream* stream, void* self);

    PulseServerConnection connection_{"vantu dictate microphone"};
    pa_stream* stream_ = nullptr;
    Tap tap_;
    int channels_ = 0;
    double sampleRate_ = 0;
    std::vector<char> partial_;  // the bytes of a frame cut in two by the server
    std::vector<float> pending_; // frames not yet delivered, fewer than one buffer
};

} // namespace platform
