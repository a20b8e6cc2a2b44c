#pragma once

#include "platform/AudioInput.h"

#include <QThread>

namespace platform {

class QtAudioCapture;

// The microphone through Qt Multimedia (PulseAudio / PipeWire): a QAudioSource in pull mode
// on a thread of its own with its own event loop, read on readyRead and cut into buffers of
// AudioInput::bufferFrames frames, which the tap receives on that thread.
class QtAudioInput : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    bool start(Tap tap, QString& error) override;
    void stop() override;

private:
    QThread thread_;
    QtAudioCapture* capture_ = nullptr; // lives on thread_
};

} // namespace platform
