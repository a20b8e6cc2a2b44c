#pragma once

#include "platform/AudioInput.h"
#include "platform/linux/sound/PulseServerConnection.h"

#include <vector>

struct pa_channel_map;
struct pa_context;
struct pa_operation;
struct pa_source_info;
struct pa_sample_spec;
struct pa_stream;

namespace platform {

// The microphone straight on the sound server (PulseAudio, or PipeWire's PulseAudio service):
// a record stream on the server's default source at its own rate and channel count, in float
// samples, cut into buffers of AudioInput::bufferFrames frames that the tap receives on the
// connection's thread. A recording whose stream fails (the server went away, or the device)
// reports the loss and ends there. The connection survives the server: a start while there is
// no server fails, and works again once it is back. A stream opened ahead keeps its last
// preRollSeconds of audio in a ring until a start takes it over.
class PulseAudioInput : public AudioInput {
public:
    // How long a start may wait for the server's answers (it is normally a few milliseconds).
    static constexpr double openTimeout = 3.0;

    PulseAudioInput();
    ~PulseAudioInput() override;

    using AudioInput::start;
    bool start(Tap tap, LossHandler lost, AudioInputError& error) override;
    void stop() override;
    bool openAhead() override;

    // Whether a record stream is open (also one whose server went away, until stop()).
    bool isOpen() const;

private:
    bool open(AudioInputError& error);
    // Why the stream could not be opened: without a ready context the server is not there.
    AudioInputFailure failureCause(AudioInputFailure otherwise) const;
    void prepareBuffers(const pa_sample_spec& format);
    void defaultSourceArrived(pa_context* context, const pa_source_info* info, int eol);
    void cancelAheadQuery();
    bool connectStream(pa_context* context, const char* device, const pa_sample_spec& format, const pa_channel_map* map);
    bool streamIsUsable() const;
    void closeStream();
    void readAvailable();
    void deliver(const char* bytes, size_t size);
    void deliverPending();
    void handOverPreRoll();
    void streamFailed();
    static void streamStateChanged(pa_stream* stream, void* self);

    PulseServerConnection connection_{"vantu dictate microphone"};
    pa_stream* stream_ = nullptr;
    pa_operation* aheadQuery_ = nullptr; // the default source, asked for by openAhead
    Tap tap_;
    LossHandler lost_;
    bool lossReported_ = false;
    int channels_ = 0;
    double sampleRate_ = 0;
    std::vector<char> partial_;  // the bytes of a frame cut in two by the server
    std::vector<float> pending_; // frames not yet delivered, fewer than one buffer
    // The last buffers of a stream opened ahead, oldest at preRollFirst_.
    std::vector<float> preRoll_;
    size_t preRollCapacity_ = 0; // in buffers
    size_t preRollFirst_ = 0;
    size_t preRollCount_ = 0;
};

} // namespace platform
