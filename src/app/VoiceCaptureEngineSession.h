#pragma once

#include "app/VoiceCapture.h"
#include "audio/VoiceCaptureEngine.h"

// The one voice capture engine of the process, as the dictation session reaches it. The
// session's meters are a mirror of the engine's: every value the engine announces is passed
// on, and a reset at the start of a session announces zeros at once, before the microphone
// (and with it the engine's own counter) starts.
class VoiceCaptureEngineSession : public VoiceCapture {
    Q_OBJECT
public:
    explicit VoiceCaptureEngineSession(QObject* parent = nullptr);
    // With the recordings' engines made by `factory` instead of the standard one.
    explicit VoiceCaptureEngineSession(VoiceCaptureEngine::EngineFactory factory, QObject* parent = nullptr);

    void prepare() override { engine_.prepareMicrophone(); }
    bool start() override { return engine_.start(); }
    platform::AudioInputFailure startFailure() const override { return engine_.startFailure(); }
    void stopCapture() override { engine_.stopCapture(); }
    void stop(std::function<void(const QString&)> completion) override { engine_.stop(std::move(completion)); }
    bool isTranscriptionCatchingUp() const override { return engine_.isTranscriptionCatchingUp(); }
    void resetMeters() override;
    double level() const override { return level_; }
    int elapsedSeconds() const override { return elapsedSeconds_; }

private:
    VoiceCaptureEngine engine_;
    double level_ = 0;
    int elapsedSeconds_ = 0;
};
