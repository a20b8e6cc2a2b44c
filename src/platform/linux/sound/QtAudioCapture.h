#pragma once

#include "platform/AudioInput.h"

#include <QAudioFormat>
#include <QObject>

#include <vector>

class QAudioSource;
class QIODevice;

namespace platform {

// The recording side of QtAudioInput; lives on the audio thread and is only called there.
class QtAudioCapture : public QObject {
    Q_OBJECT
public:
    bool open(AudioInput::Tap tap, QString& error);
    void close();

private:
    void readAvailable();
    void appendSamples(const char* bytes, qint64 frames);

    AudioInput::Tap tap_;
    QAudioSource* source_ = nullptr;
    QIODevice* stream_ = nullptr;
    QAudioFormat format_;
    std::vector<char> raw_;        // bytes read from the device, whole frames and a partial one
    std::vector<float> pending_;   // float frames not yet delivered, fewer than one buffer
};

} // namespace platform
