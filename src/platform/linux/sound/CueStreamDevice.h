#pragma once

#include "platform/AudioOutput.h"

#include <QIODevice>

#include <deque>
#include <functional>

namespace platform {

// What the cue sink reads: mono float samples, silence while nothing plays. Tracks the stream
// position of each sound's end and reports it played back once the sink's position passes it.
class CueStreamDevice : public QIODevice {
    Q_OBJECT
public:
    // How many frames read so far are still queued in front of the speaker.
    using InFlight = std::function<qint64()>;
    explicit CueStreamDevice(InFlight inFlight);

    void play(AudioOutput::Samples samples, std::function<void()> playedBack);
    // Forgets everything; every sound not yet reported is reported now (dropped).
    void dropAll();
    void resetPosition() { framesRead_ = 0; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Ending {
        qint64 endFrame;
        std::function<void()> playedBack;
    };
    void reportPlayedBack();

    InFlight inFlight_;
    AudioOutput::Samples current_;
    size_t position_ = 0;
    std::function<void()> currentPlayedBack_;
    std::deque<Ending> endings_;
    qint64 framesRead_ = 0;
};

} // namespace platform
