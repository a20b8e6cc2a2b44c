#pragma once

#include "app/OverlayPanel.h"
#include "app/SessionServices.h"
#include "app/VoiceCapture.h"
#include "app/WidgetState.h"
#include "settings/AutoCloseDelay.h"
#include "platform/MainQueue.h"

#include <QObject>

#include <memory>
#include <optional>

// Runs one dictation at a time, from the first toggle to the delivered text: decides when
// recording starts and stops, waits for the transcript with a time-out, delivers the text
// (history, clipboard, paste, result card) and publishes the session state that the widget,
// the status icon and the record button observe. Main thread only.
class OverlayPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(WidgetState state READ state NOTIFY stateChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)

public:
    // Takes ownership of the one recorder of the process.
    OverlayPanelController(std::unique_ptr<VoiceCapture> voiceEngine, SessionServices services,
                           QObject* parent = nullptr);
    ~OverlayPanelController() override;

    const WidgetState& state() const { return state_; }
    double level() const { return level_; }
    int elapsedSeconds() const { return elapsedSeconds_; }
    int activeSessionID() const { return activeSessionID_; }
    VoiceCapture& voiceEngine() { return *voiceEngine_; }

    // The one rule of every entry point: start, finish, ignore or dismiss by the state.
    void toggleDictation();
    // Checks the permissions (asking when undecided), then starts a session.
    void beginListeningIfAuthorized();
    // A session may be asked for in a moment (the first tap of a double tap): the microphone is
    // opened ahead when it is idle and allowed, so the session hears its first words.
    void prepareToListen();
    // Ends the recording and asks for its text (or aborts when the microphone never started).
    void finishListening();
    // Ends everything in flight and returns to idle.
    void dismiss();
    // Puts the result card's text on the clipboard.
    void copyResultText();
    void openPrivacySettings();

    // Hosts the floating widget from now on; without a host the session runs with no panel.
    void setPanelHost(OverlayPanelHost host);
    OverlayPanel* panel() const { return panel_.get(); }
    int panelVisibilityGeneration() const { return panelVisibilityGeneration_; }
    bool hasVisibilityKeeper() const { return visibilityKeeper_ != nullptr; }

    // Whether the floating widget should be on screen for the current state.
    bool stateWantsPanel() const;
    // Cards with buttons take the mouse; the other states let clicks pass through.
    static bool panelIgnoresMouse(const WidgetState& state);

    // Recordings stop by themselves at this length.
    static constexpr int recordingLimitSeconds = 300;
    // The microphone waits for the start cue (0.155 s plus a margin).
    static constexpr double microphoneStartDelay = 0.185;
    static constexpr double stopCueDelay = 0.2;
    static constexpr double afterStopCuePause = 0.08;
    static double processingTimeout(int elapsedSeconds);
    // When the time-out comes while the recogniser still catches up, it is looked at again
    // this much later.
    static constexpr double catchUpRecheckInterval = 5.0;

    static constexpr double panelFadeInDuration = 0.18;
    static constexpr double panelFadeResumeDuration = 0.12;
    static constexpr double panelFadeOutDuration = 0.15;
    static constexpr double visibilityKeeperInterval = 0.4;
    // A fresh fade-in is left to the fade for this long before the keeper steps in.
    static constexpr double visibilityKeeperGrace = 0.5;
    static constexpr int panelTopInset = 40;
    // Where a panel of `size` goes: centred 40 below the top of the work area of the first
    // screen holding the pointer, else of the main screen; none when there is no main screen.
    static std::optional<QPoint> panelOrigin(QSize size, QPoint mouse, const QList<PanelScreen>& screens,
                                             const std::optional<PanelScreen>& mainScreen);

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

signals:
    void stateChanged(const WidgetState& state);
    void levelChanged(double level);
    void elapsedSecondsChanged(int seconds);

private:
    void startListening();
    void startMicrophone();
    void transcribe(int sessionID);
    void transcriptArrived(int sessionID, const QString& text);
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

    void syncPanelVisibility();
    void showPanel();
    void hidePanel();
    void startVisibilityKeeper();
    void stopVisibilityKeeper();
    void keepPanelVisible();
    void rebuildPanel();
    void positionPanel(OverlayPanel& panel);
    void ensurePanelOnActiveScreen();
    void orderPanelFront(OverlayPanel& panel);

    WidgetState state_;
    double level_ = 0;
    int elapsedSeconds_ = 0;
    std::unique_ptr<VoiceCapture> voiceEngine_;
    SessionServices services_;
    platform::KeyMonitorSubscription copyShortcutMonitor_;
    std::shared_ptr<platform::WorkItem> autoCloseWorkItem_;
    std::shared_ptr<platform::WorkItem> processingWatchdog_;
    int activeSessionID_ = 0;
    std::shared_ptr<platform::WorkItem> pendingMicStart_;
    // The session whose recording lost its microphone, and how.
    std::optional<std::pair<int, platform::AudioInputLoss>> microphoneLoss_;

    OverlayPanelHost panelHost_;
    std::unique_ptr<OverlayPanel> panel_;
    std::shared_ptr<platform::RepeatingTimer> visibilityKeeper_;
    double lastShownAt_ = -1e300; // the distant past
    int panelVisibilityGeneration_ = 0;
};
