#pragma once

#include "platform/AudioOutput.h"

#include <QAudioDevice>
#include <QObject>

class QAudioSink;
class QMediaDevices;

namespace platform {

class CueStreamDevice;
class PulseDefaultSinkWatcher;

// The cue output through Qt Multimedia: a QAudioSink in pull mode on the main thread that
// reads a stream of silence into which the played sounds are mixed. Output-device changes
// (QMediaDevices::audioOutputsChanged, and the sound server's own default-sink changes, which
// Qt 6.4 does not report) close the stream and call the handler.
class QtAudioOutput : public QObject, public AudioOutput {
    Q_OBJECT
public:
    QtAudioOutput();
    ~QtAudioOutput() override;

    bool start() override;
    bool isRunning() const override;
    void stop() override;
    void play(Samples samples, std::function<void()> playedBack) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    void outputsChanged();
    QAudioDevice currentDefaultDevice() const;
    void sinkStateChanged();
    qint64 framesInFlight() const;

    QMediaDevices* devices_;
    PulseDefaultSinkWatcher* defaultSink_;
    QAudioSink* sink_ = nullptr;
    CueStreamDevice* stream_;
    QAudioDevice device_;
    std::function<void()> configurationChanged_;
};

} // namespace platform
