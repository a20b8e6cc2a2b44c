#include "app/OverlayPanelController.h"

#include "platform/KeyCodes.h"
#include "platform/ShortcutModifier.h"
#include "transcription/UserNotice.h"

#include <QPointer>

#include <algorithm>
#include <utility>

OverlayPanelController::OverlayPanelController(std::unique_ptr<VoiceCapture> voiceEngine, SessionServices services,
                                               std::shared_ptr<const SessionPreferences> preferences, QObject* parent)
    : DictationSession(parent), voiceEngine_(std::move(voiceEngine)), services_(std::move(services)),
      preferences_(std::move(preferences))
{
    connect(voiceEngine_.get(), &VoiceCapture::levelChanged, this, &OverlayPanelController::levelChanged);
    connect(voiceEngine_.get(), &VoiceCapture::elapsedSecondsChanged, this,
            &OverlayPanelController::voiceElapsedSecondsChanged);
    connect(voiceEngine_.get(), &VoiceCapture::microphoneLost, this, &OverlayPanelController::microphoneLost);
}

OverlayPanelController::~OverlayPanelController()
{
    // Delayed steps hold the controller weakly; cancelling them as well keeps their
    // closures from outliving it in the queue for nothing.
    cancel(pendingMicStart_);
    cancel(processingWatchdog_);
    cancel(autoCloseWorkItem_);
    stopCopyShortcutMonitor();
}

void OverlayPanelController::voiceElapsedSecondsChanged(int seconds)
{
    emit elapsedSecondsChanged(seconds);
    if (state_.isListening() && seconds >= recordingLimitSeconds)
        finishListening();
}

void OverlayPanelController::toggleDictation()
{
    switch (state_.kind()) {
    case WidgetState::Case::idle:
        beginListeningIfAuthorized();
        break;
    case WidgetState::Case::listening:
        finishListening();
        break;
    case WidgetState::Case::processing:
        break; // a transcript is on the way; the toggle waits for it
    case WidgetState::Case::permissionNeeded:
        dismiss();
        break;
    case WidgetState::Case::result:
        // A notice is no answer the user waits to close: the double tap that follows one is a
        // new dictation.
        if (state_.isMessageResult()) {
            dismiss();
            beginListeningIfAuthorized();
        } else {
            dismiss();
        }
        break;
    }
}

void OverlayPanelController::prepareToListen()
{
    using platform::AuthorizationStatus;
    if (!state_.isIdle() && !state_.isMessageResult())
        return;
    if (services_.permissions->speechRecognitionStatus() != AuthorizationStatus::authorized
        || services_.permissions->microphoneStatus() != AuthorizationStatus::authorized)
        return; // no microphone before the user has allowed it
    voiceEngine_->prepare();
}

void OverlayPanelController::microphoneLost(platform::AudioInputLoss loss)
{
    if (!state_.isListening() || pendingMicStart_)
        return;
    microphoneLoss_ = std::make_pair(activeSessionID_, loss);
    finishListening();
}

void OverlayPanelController::beginListeningIfAuthorized()
{
    using platform::AuthorizationStatus;
    const AuthorizationStatus speech = services_.permissions->speechRecognitionStatus();
    const AuthorizationStatus microphone = services_.permissions->microphoneStatus();
    if (speech == AuthorizationStatus::authorized && microphone == AuthorizationStatus::authorized) {
        startListening();
        return;
    }
    if (speech != AuthorizationStatus::notDetermined && microphone != AuthorizationStatus::notDetermined) {
        setState(WidgetState::permissionNeeded());
        return;
    }
    QPointer<OverlayPanelController> weak(this);
    services_.permissions->requestPermissions([weak](bool granted) {
        // A second toggle while the system asked may already have started or settled a
        // session; only an answer that finds the session still idle acts.
        if (!weak || !weak->state_.isIdle())
            return;
        if (granted)
            weak->startListening();
        else
            weak->setState(WidgetState::permissionNeeded());
    });
}

void OverlayPanelController::startListening()
{
    ++activeSessionID_;
    voiceEngine_->resetMeters();
    setState(WidgetState::listening());
    if (preferences_->soundEnabled()) {
        services_.cues->playStartCue();
        cancel(pendingMicStart_);
        QPointer<OverlayPanelController> weak(this);
        pendingMicStart_ = platform::mainQueue().after(microphoneStartDelay, [weak] {
            if (weak)
                weak->startMicrophone();
        });
    } else {
        startMicrophone();
    }
}

void OverlayPanelController::startMicrophone()
{
    pendingMicStart_.reset();
    if (!state_.isListening())
        return;
    if (!voiceEngine_->start()) {
        deliver(startFailureMessage(voiceEngine_->startFailure()));
        return;
    }
    services_.progress->setDictationInProgress(true);
    services_.cleanup->prepareTranscriptCleanUp();
}

void OverlayPanelController::finishListening()
{
    if (pendingMicStart_) {
        cancel(pendingMicStart_);
        dismiss();
        return;
    }
    setState(WidgetState::processing());
    startProcessingWatchdog();
    const int sessionID = activeSessionID_;
    voiceEngine_->stopCapture();
    if (!preferences_->soundEnabled()) {
        transcribe(sessionID);
        return;
    }
    QPointer<OverlayPanelController> weak(this);
    platform::mainQueue().after(stopCueDelay, [weak, sessionID] {
        // A dismissed session needs no stop cue, and playing one would hold the cue player
        // open again after the dismissal released it.
        if (!weak || weak->activeSessionID_ != sessionID || !weak->state_.isProcessing())
            return;
        weak->services_.cues->playStopCue([weak, sessionID] {
            platform::mainQueue().after(afterStopCuePause, [weak, sessionID] {
                if (weak)
                    weak->transcribe(sessionID);
            });
        });
    });
}

double OverlayPanelController::processingTimeout(int elapsedSeconds)
{
    return std::min(elapsedSeconds * 0.5 + 20.0, 180.0);
}

void OverlayPanelController::startProcessingWatchdog()
{
    cancel(processingWatchdog_);
    armProcessingWatchdog(processingTimeout(voiceEngine_->elapsedSeconds()));
}

void OverlayPanelController::armProcessingWatchdog(double delay)
{
    const int sessionID = activeSessionID_;
    QPointer<OverlayPanelController> weak(this);
    processingWatchdog_ = platform::mainQueue().after(delay, [weak, sessionID] {
        if (!weak || weak->activeSessionID_ != sessionID || !weak->state_.isProcessing())
            return;
        // A recogniser still working through a backlog (a busy machine) is waited for: no
        // time limit may drop words it is decoding. It bounds that wait itself.
        if (weak->voiceEngine_->isTranscriptionCatchingUp()) {
            weak->armProcessingWatchdog(catchUpRecheckInterval);
            return;
        }
        weak->processingWatchdog_.reset();
        weak->services_.progress->setDictationInProgress(false);
        weak->deliver(timeoutMessage());
    });
}

void OverlayPanelController::transcribe(int sessionID)
{
    if (sessionID != activeSessionID_ || !state_.isProcessing())
        return;
    QPointer<OverlayPanelController> weak(this);
    voiceEngine_->stop([weak, sessionID](const CaptureResult& result) {
        if (weak)
            weak->transcriptArrived(sessionID, result);
    });
}

void OverlayPanelController::transcriptArrived(int sessionID, const CaptureResult& result)
{
    if (sessionID != activeSessionID_ || !state_.isProcessing())
        return;
    cancel(processingWatchdog_);
    services_.progress->setDictationInProgress(false);
    // Only the words are cleaned up; a dictated line break at either end stays, so the next
    // dictation into the window starts on the new line.
    const QString transcript =
        result.isTranscript() ? services_.cleanup->cleanUpTranscript(result.text(), result.source()) : QString();
    std::optional<platform::AudioInputLoss> loss;
    if (microphoneLoss_ && microphoneLoss_->first == sessionID)
        loss = microphoneLoss_->second;
    microphoneLoss_.reset();
    if (loss) {
        // What was heard before the loss is delivered as any transcript; the one notice says
        // why the recording ended.
        if (!transcript.isEmpty())
            deliver(transcript, microphoneLostMessage(*loss, true));
        else
            deliver(microphoneLostMessage(*loss, false));
        return;
    }
    if (result.isNotice()) {
        deliver(UserNotice::shown(result.text()));
        return;
    }
    if (!transcript.isEmpty()) {
        deliver(transcript);
        return;
    }
    if (isResultCardWanted())
        deliver(noSpeechMessage());
    else
        dismiss();
}

void OverlayPanelController::deliver(const QString& text, const std::optional<QString>& notice)
{
    services_.cues->releaseCues();
    if (WidgetState::isUserFacingMessage(text)) {
        setState(WidgetState::result(text, false));
        startCopyShortcutMonitor();
        scheduleAutoCloseIfNeeded();
        return;
    }

    // The history gets every transcript before anything can go wrong with the paste.
    services_.history->addToHistory(text);

    const bool copy = preferences_->autoCopyEnabled();
    const bool paste = preferences_->autoPasteEnabled();
    if (paste) {
        if (!services_.delivery->isProcessTrusted()) {
            services_.delivery->putOnClipboard(text);
            setState(WidgetState::result(noAccessibilityMessage(), true));
            startCopyShortcutMonitor();
            return;
        }
        if (copy) {
            services_.delivery->putOnClipboard(text);
            services_.delivery->pasteFromClipboard();
        } else {
            services_.delivery->pastePreservingClipboard(text);
        }
    } else if (copy) {
        services_.delivery->putOnClipboard(text);
    }

    if (notice) {
        setState(WidgetState::result(*notice, false));
        startCopyShortcutMonitor();
        scheduleAutoCloseIfNeeded();
        return;
    }
    if (isResultCardWanted()) {
        setState(WidgetState::result(text, copy));
        startCopyShortcutMonitor();
        scheduleAutoCloseIfNeeded();
    } else {
        dismiss();
    }
}

void OverlayPanelController::scheduleAutoCloseIfNeeded()
{
    cancel(autoCloseWorkItem_);
    if (!state_.isResult())
        return;
    const std::optional<double> delay = autoCloseSeconds(state_.text(), preferences_->autoCloseDelay());
    if (!delay)
        return; // "Don't close" keeps every card until it is dismissed
    QPointer<OverlayPanelController> weak(this);
    autoCloseWorkItem_ = platform::mainQueue().after(*delay, [weak] {
        if (weak && weak->state_.isResult())
            weak->dismiss();
    });
}

void OverlayPanelController::startCopyShortcutMonitor()
{
    if (copyShortcutMonitor_)
        return;
    QPointer<OverlayPanelController> weak(this);
    // The desktop's copy chord (Control+C here); other modifiers held with it still count.
    copyShortcutMonitor_ = services_.keyDownMonitor->addKeyDownMonitor([weak](quint16 keyCode, quint64 modifierFlags) {
        if (weak && weak->state_.isResult() && (modifierFlags & platform::desktopShortcutModifier.flag)
            && keyCode == platform::KeyCode::c)
            weak->copyResultText();
    });
}

void OverlayPanelController::stopCopyShortcutMonitor() { copyShortcutMonitor_.reset(); }

void OverlayPanelController::dismiss()
{
    cancel(autoCloseWorkItem_);
    cancel(processingWatchdog_);
    stopCopyShortcutMonitor();
    ++activeSessionID_;
    microphoneLoss_.reset();
    services_.cues->releaseCues();
    cancel(pendingMicStart_);
    voiceEngine_->stop([](const CaptureResult&) {});
    services_.progress->setDictationInProgress(false);
    setState(WidgetState::idle());
}

void OverlayPanelController::copyResultText()
{
    if (state_.isResult())
        services_.delivery->putOnClipboard(state_.text());
}

void OverlayPanelController::openPrivacySettings()
{
    services_.settingsPanes->openSettingsPane(SettingsPane::microphonePrivacy);
}

bool OverlayPanelController::isResultCardWanted() const
{
    return preferences_->showWidgetEnabled() && preferences_->autoCloseDelay() != AutoCloseDelay::skipWidget;
}

void OverlayPanelController::setState(WidgetState state)
{
    state_ = std::move(state);
    emit stateChanged(state_);
}

void OverlayPanelController::cancel(std::shared_ptr<platform::WorkItem>& item)
{
    if (item)
        item->cancel();
    item.reset();
}

QString OverlayPanelController::microphoneFailureMessage()
{
    return QStringLiteral("⚠️ Couldn't start the microphone. Another app may be using it exclusively — try "
                          "closing it, then dictate again.");
}

std::optional<double> OverlayPanelController::autoCloseSeconds(const QString& text, AutoCloseDelay delay)
{
    if (delay == AutoCloseDelay::off)
        return std::nullopt;
    if (!WidgetState::isUserFacingMessage(text))
        return delay.seconds(); // none for "Skip widget", which shows no transcript card
    // A notice is shown even with "Skip widget", and needs the time to be read.
    return std::max(delay.seconds().value_or(0.0), noticeMinimumSeconds);
}

QString OverlayPanelController::soundServerNotRunningMessage()
{
    return QStringLiteral("⚠️ Couldn't start the microphone: the sound server (PipeWire or PulseAudio) is not "
                          "running. Start it or log in again, then dictate again.");
}

QString OverlayPanelController::noMicrophoneMessage()
{
    return QStringLiteral("⚠️ Couldn't start the microphone: the sound server has no microphone. Connect one or "
                          "choose one in the sound settings, then dictate again.");
}

QString OverlayPanelController::startFailureMessage(platform::AudioInputFailure failure)
{
    switch (failure) {
    case platform::AudioInputFailure::soundServerNotRunning:
        return soundServerNotRunningMessage();
    case platform::AudioInputFailure::noInputDevice:
        return noMicrophoneMessage();
    case platform::AudioInputFailure::deviceUnavailable:
        break;
    }
    return microphoneFailureMessage();
}

QString OverlayPanelController::microphoneLostMessage(platform::AudioInputLoss loss, bool delivered)
{
    QString text = loss == platform::AudioInputLoss::soundServerStopped
                       ? QStringLiteral(
                           "⚠️ The microphone went away: the sound server (PipeWire or PulseAudio) stopped during the "
                           "recording.")
                       : QStringLiteral("⚠️ The microphone went away during the recording (unplugged or turned off).");
    if (delivered)
        text += QStringLiteral(" What was said before that has been delivered.");
    return text;
}

QString OverlayPanelController::noSpeechMessage()
{
    return QStringLiteral("⚠️ No speech detected. Try again, a little closer to the mic.");
}

QString OverlayPanelController::timeoutMessage()
{
    return QStringLiteral("⚠️ That took too long, so it was stopped. Please try again — if it keeps happening, "
                          "use Settings → Advanced → Reset vantu dictate.");
}

QString OverlayPanelController::noAccessibilityMessage()
{
    // The paste here is Control+V; what lets it be sent is a setting of the desktop (XTest, the
    // compositor's virtual keyboard, the portal or uinput), which the message names.
    return QStringLiteral("⚠️ Copied — press Ctrl+V to paste. To paste automatically, vantu dictate needs a desktop "
                          "that accepts its keystrokes (XTest on X11; in a Wayland session the compositor's virtual "
                          "keyboard, its Remote Desktop permission or uinput): see Settings → Accessibility.");
}
