#pragma once

#include "platform/AudioOutput.h"

#include <vector>

// An output stream that plays nothing: it records what it is asked to play and reports the
// playback as the test says. Installs itself as the process's audio output while it lives.
class ScriptedAudioOutput : public platform::AudioOutput {
public:
    struct Played {
        Samples samples;
        std::function<void()> playedBack; // empty once reported
    };

    ScriptedAudioOutput();
    ~ScriptedAudioOutput() override;

    bool start() override;
    bool isRunning() const override { return running_; }
    void stop() override;
    void play(Samples samples, std::function<void()> playedBack) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    qint64 playedFrames() const override { return playedFrames_; }

    void setStartSucceeds(bool succeeds) { startSucceeds_ = succeeds; }
    // Reports the sound played at `index` (default: the latest) as played back.
    void reportPlayedBack(int index = -1);
    // Like a device switch: the stream closes (dropping what plays) and the handler runs.
    void changeDevice();
    // What playedFrames() reports of the latest sound (as the device played it).
    void setPlayedFrames(qint64 frames) { playedFrames_ = frames; }

    const std::vector<Played>& played() const { return played_; }
    int startCount() const { return startCount_; }
    int stopCount() const { return stopCount_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    void dropPlaying();

    bool running_ = false;
    bool startSucceeds_ = true;
    int startCount_ = 0;
    int stopCount_ = 0;
    qint64 playedFrames_ = 0;
    std::vector<Played> played_;
    std::function<void()> handler_;
    platform::AudioOutput* previous_;
};
