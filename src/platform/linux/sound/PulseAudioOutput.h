#pragma once

#include "platform/AudioOutput.h"
#include "platform/linux/sound/PulseServerConnection.h"

#include <QByteArray>
#include <QObject>

#include <optional>

struct pa_stream;
struct pa_time_event;

namespace platform {

// The cue output straight on the sound server: a mono float playback stream on the server's
// default sink, fed with silence while nothing plays so that a sound starts without a cold
// start. What has been played back is the stream's own playback position (what the server
// has played, not what was handed to it), and the end of a sound is noticed by a timer set
// for the moment the stream will have played it. When the default sink changes, or the stream
// fails (sink or server gone), the stream is closed and the handler called; the connection
// survives the server, so a later start works once it is back.
class PulseAudioOutput : public QObject, public AudioOutput {
    Q_OBJECT
public:
    static constexpr double openTimeout = 3.0;
    // What the stream keeps queued at the server: short, so that a cue starts promptly.
    static constexpr double bufferSeconds = 0.04;

    PulseAudioOutput();
    ~PulseAudioOutput() override;

    bool start() override;
    bool isRunning() const override;
    void stop() override;
    void play(Samples samples, std::function<void()> playedBack) override;
    qint64 playedFrames() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    struct Sound {
        Samples samples;
        qint64 startFrame = 0; // stream frame of its first sample
        size_t written = 0;    // samples handed to the server so far
        std::function<void()> playedBack;
    };

    // On the connection's thread (or with its lock held).
    void connectionChanged(bool ready);
    void requestServerInfo();
    void fill(size_t bytes);
    qint64 streamFramesPlayed() const;
    qint64 framesPlayedOf(const Sound& sound) const;
    void checkEnd();
    void armEndTimer(double seconds);
    void cancelEndTimer();
    void closeStream();
    std::function<void()> takePlayedBack();
    static void streamStateChanged(pa_stream* stream, void* self);

    // On the main thread.
    void defaultSinkMayHaveChanged();
    void streamMayHaveFailed();
    void closeAndNotify();

    // Guarded by the connection's lock.
    pa_stream* stream_ = nullptr;
    QByteArray sinkName_;
    QByteArray defaultSink_;
    qint64 framesWritten_ = 0;
    std::optional<Sound> sound_;
    qint64 lastPlayedFrames_ = 0;    // of the last sound, once it ended or was dropped
    mutable qint64 knownPlayed_ = 0; // of the current sound, as last learned from the stream
    pa_time_event* endTimer_ = nullptr;
    // Main thread.
    std::function<void()> configurationChanged_;
    // Last, so it goes first: its thread has stopped before anything it calls back is gone.
    PulseServerConnection connection_{"vantu dictate cues"};
};

} // namespace platform
