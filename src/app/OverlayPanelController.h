#pragma once

#include "app/DictationSession.h"
#include "app/SessionPreferences.h"
#include "app/SessionServices.h"
#include "audio/VoiceCapture.h"
#include "app/WidgetState.h"
#include "settings/AutoCloseDelay.h"
#include "platform/MainQueue.h"

#include <memory>
#include <optional>

// Runs one dictation at a time, from the first toggle to the delivered text: decides when
// recording starts and stops, waits for the transcript with a time-out, delivers the text
// (history, clipboard, paste, result card) and publishes the session state that the widget's
// panel, the status icon and the record button observe. Main thread only.
class OverlayPanelController : public DictationSession {
    Q_OBJECT

public:
    // Takes ownership of the one recorder of the process.
    OverlayPanelController(std::unique_ptr<VoiceCapture> voiceEngine, SessionServices services,
                           std::shared_ptr<const SessionPreferences> preferences, QObject* parent = nullptr);
    ~OverlayPanelController() override;

    const WidgetState& state() const override { return state_; }
    // The recorder's meters, relayed as they are announced.
    double level() const override { return voiceEngine_->level(); }
    int elapsedSeconds() const override { return voiceEngine_->elapsedSeconds(); }
    int activeSessionID() const { return activeSessionID_; }
    VoiceCapture& voiceEngine() { return *voiceEngine_; }

    void toggleDictation() override;
    void beginListeningIfAuthorized() override;
    // A session may be asked for in a moment (the first tap of a double tap): the microphone is
    // opened ahead when it is idle and allowed, so the session hears its first words.
    void prepareToListen();
    void finishListening() override;
    void dismiss() override;
    void copyResultText() override;
    void openPrivacySettings();

    // Recordings stop by themselves at this length.
    static constexpr int recordingLimitSeconds = 300;
    // The microphone waits for the start cue to finish, plus a margin.
    static constexpr double microphoneStartDelay = 0.185;
    static constexpr double stopCueDelay = 0.2;
    static constexpr double afterStopCuePause = 0.08;
    static double processingTimeout(int elapsedSeconds);
    // When the time-out comes while the recogniser still catches up, it is looked at again
    // this much later.
    static constexpr double catchUpRecheckInterval = 5.0;

    // A notice closes by itself like a result card, but stays at least this long to be read.
    static constexpr double noticeMinimumSeconds = 5.0;
    // How long a card with `text` stays under `delay`, the auto-close setting; none: until
    // dismissed.
    static std::optional<double> autoCloseSeconds(const QString& text, AutoCloseDelay delay);

    static QString microphoneFailureMessage();
    static QString soundServerNotRunningMessage();
    static QString noMicrophoneMessage();
    // The recording lost its microphone; `delivered`: what it heard before was delivered.
    static QString microphoneLostMessage(platform::AudioInputLoss loss, bool delivered);
    static QString startFailureMessage(platform::AudioInputFailure failure);
    static QString noSpeechMessage();
    static QString timeoutMessage();
    static QString noAccessibilityMessage();

private:
    void startListening();
    void startMicrophone();
    void transcribe(int sessionID);
    void transcriptArrived(int sessionID, const CaptureResult& result);
    // Delivers a transcript or shows a message; a transcript with `notice` is delivered as
    // usual and the notice is shown in place of its card.
    void deliver(const QString& text, const std::optional<QString>& notice = std::nullopt);
    void microphoneLost(platform::AudioInputLoss loss);
    void startProcessingWatchdog();
    void armProcessingWatchdog(double delay);
    void scheduleAutoCloseIfNeeded();
    void startCopyShortcutMonitor();
    void stopCopyShortcutMonitor();
    void voiceElapsedSecondsChanged(int seconds);
    void setState(WidgetState state);
    bool isResultCardWanted() const;
    static void cancel(std::shared_ptr<platform::WorkItem>& item);

    WidgetState state_;
    std::unique_ptr<VoiceCapture> voiceEngine_;
    SessionServices services_;
    std::shared_ptr<const SessionPreferences> preferences_;
    platform::KeyMonitorSubscription copyShortcutMonitor_;
    std::shared_ptr<platform::WorkItem> autoCloseWorkItem_;
    std::shared_ptr<platform::WorkItem> processingWatchdog_;
    int activeSessionID_ = 0;
    std::shared_ptr<platform::WorkItem> pendingMicStart_;
    // The session whose recording lost its microphone, and how.
    std::optional<std::pair<int, platform::AudioInputLoss>> microphoneLoss_;
};
