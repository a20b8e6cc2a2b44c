#pragma once

#include "audio/VoiceCapture.h"
#include "platform/AudioBuffer.h"
#include "platform/AudioInput.h"
#include "platform/MainQueue.h"
#include "input/text/DictationTextRules.h"
#include "settings/TranscriptionModel.h"
#include "transcription/TranscriptionEngine.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Records the microphone for one dictation at a time: every captured buffer goes, on the
// audio thread, to the transcription engine chosen for the recording and into a smoothed
// loudness for the widget; whole seconds are counted. At the end what the engine heard is
// handed back on the main thread as a typed result; the session cleans the words up. One
// instance, owned by the dictation session controller. Main thread, except the audio tap.
class InputLevelMeter;

class VoiceCaptureEngine : public VoiceCapture {
    Q_OBJECT

public:
    // Where a recording's engine comes from. The standard one asks the model, and makes the
    // built-in recogniser's engine when the model gives none.
    struct EngineFactory {
        std::function<std::shared_ptr<TranscriptionEngine>(TranscriptionModel)> makeEngine;
        std::function<std::shared_ptr<TranscriptionEngine>()> makePlatformEngine;
        static EngineFactory standard();
    };

    // How often the level is published while recording: about once per 1024-frame buffer.
    static constexpr double levelPublishInterval = 0.02;
    // How long a microphone opened ahead waits for its recording before it is closed again:
    // a double tap's second tap, Shift's settle and the start cue fit well within it.
    static constexpr double openAheadLifetime = 1.0;

    explicit VoiceCaptureEngine(QObject* parent = nullptr);
    explicit VoiceCaptureEngine(EngineFactory factory, QObject* parent = nullptr);
    ~VoiceCaptureEngine() override;

    // Opens the microphone ahead of a recording that may follow at once (after the first tap of
    // a double tap), so that the recording begins with the moment before it was asked for. Closed
    // again when no recording takes it over within openAheadLifetime.
    void prepareMicrophone();
    void prepare() override { prepareMicrophone(); }
    // Begins a recording; true when the microphone runs afterwards (also when it already ran),
    // false when it could not be started (startFailure() says why).
    bool start() override;
    platform::AudioInputFailure startFailure() const override { return startFailure_; }
    // Stops the microphone and the seconds counter at once, without asking for the text.
    void stopCapture() override;
    // Ends the recording and calls completion exactly once, on the main thread, with what the
    // engine heard (nothing without an engine).
    void stop(std::function<void(const CaptureResult&)> completion) override;
    // Between stop() and its completion: the recording's engine is still working through its
    // audio and shows progress.
    bool isTranscriptionCatchingUp() const override;
    void resetMeters() override;
    // Asks for speech recognition and microphone access; answers on the main thread whether
    // both were granted.
    static void requestPermissions(std::function<void(bool)> completion);

    // The model a recording with `selected` uses: a local model only when both local models
    // are on disk and the readiness record has not given that model up; otherwise the
    // built-in recogniser.
    static TranscriptionModel modelForRecording(TranscriptionModel selected, bool bothLocalModelsOnDisk,
                                                std::optional<TranscriptionModel> readyModel, bool isReady);

    double level() const override { return level_; }
    int elapsedSeconds() const override { return elapsedSeconds_; }
    bool isRunning() const { return isRunning_; }

private:
    TranscriptionModel chooseModel() const;
    void startLevelTimer(std::shared_ptr<const InputLevelMeter> meter);
    void startElapsedTimer();
    void setLevel(double level);
    void setElapsedSeconds(int seconds);

    void closeMicrophoneOpenedAhead();

    EngineFactory factory_;
    platform::AudioInputFailure startFailure_ = platform::AudioInputFailure::deviceUnavailable;
    std::shared_ptr<platform::WorkItem> openAheadExpiry_;
    int recording_ = 0; // counts the starts, so a late loss finds its own recording
    std::shared_ptr<TranscriptionEngine> transcriptionEngine_;
    // The engine of the last stop, while it is still working on its text.
    std::weak_ptr<TranscriptionEngine> stoppingEngine_;
    // Which text rules the current recording's words need.
    TranscriptSource recordingSource_ = TranscriptSource::builtInRecognizer;
    bool isRunning_ = false;
    double level_ = 0;
    int elapsedSeconds_ = 0;
    std::shared_ptr<platform::RepeatingTimer> elapsedTimer_;
    // Publishes the recording's meter (smoothed on the audio thread) about once a buffer.
    std::shared_ptr<platform::RepeatingTimer> levelTimer_;
    // Expires with the object; the audio tap checks it instead of touching the QObject.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
