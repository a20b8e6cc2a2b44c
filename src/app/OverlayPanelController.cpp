#include "app/OverlayPanelController.h"

#include "platform/KeyCodes.h"
#include "platform/ShortcutModifier.h"
#include "settings/AppSettings.h"

#include <QPointer>

#include <algorithm>
#include <utility>

OverlayPanelController::OverlayPanelController(std::unique_ptr<VoiceCapture> voiceEngine,
                                               SessionServices services, QObject* parent)
    : QObject(parent), voiceEngine_(std::move(voiceEngine)), services_(std::move(services))
{
    connect(voiceEngine_.get(), &VoiceCapture::levelChanged, this, [this](double value) {
        level_ = value;
        emit levelChanged(level_);
    });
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
    stopVisibilityKeeper();
}

void OverlayPanelController::voiceElapsedSecondsChanged(int seconds)
{
    elapsedSeconds_ = seconds;
    emit elapsedSecondsChanged(elapsedSeconds_);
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
    if (services_.speechRecognitionStatus() != AuthorizationStatus::authorized
        || services_.microphoneStatus() != AuthorizationStatus::authorized)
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
    const AuthorizationStatus speech = services_.speechRecognitionStatus();
    const AuthorizationStatus microphone = services_.microphoneStatus();
    if (speech == AuthorizationStatus::authorized && microphone == AuthorizationStatus::authorized) {
        startListening();
        return;
    }
    if (speech != AuthorizationStatus::notDetermined && microphone != AuthorizationStatus::notDetermined) {
        setState(WidgetState::permissionNeeded());
        return;
    }
    QPointer<OverlayPanelController> weak(this);
    services_.requestPermissions([weak](bool granted) {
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
    if (AppSettings::soundEnabled()) {
        services_.playStartCue();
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
    if (!voiceEngine_->start())
        deliver(startFailureMessage(voiceEngine_->startFailure()));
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
    if (!AppSettings::soundEnabled()) {
        transcribe(sessionID);
        return;
    }
    QPointer<OverlayPanelController> weak(this);
    platform::mainQueue().after(stopCueDelay, [weak, sessionID] {
        // A dismissed session needs no stop cue, and playing one would hold the cue player
        // open again after the dismissal released it.
        if (!weak || weak->activeSessionID_ != sessionID || !weak->state_.isProcessing())
            return;
        weak->services_.playStopCue([weak, sessionID] {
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
    armProcessingWatchdog(processingTimeout(elapsedSeconds_));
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
        weak->services_.setDictationInProgress(false);
        weak->deliver(timeoutMessage());
    });
}

void OverlayPanelController::transcribe(int sessionID)
{
    if (sessionID != activeSessionID_ || !state_.isProcessing())
        return;
    QPointer<OverlayPanelController> weak(this);
    voiceEngine_->stop([weak, sessionID](const QString& text) {
        if (weak)
            weak->transcriptArrived(sessionID, text);
    });
}

void OverlayPanelController::transcriptArrived(int sessionID, const QString& text)
{
    if (sessionID != activeSessionID_ || !state_.isProcessing())
        return;
    cancel(processingWatchdog_);
    const QString trimmed = text.trimmed();
    std::optional<platform::AudioInputLoss> loss;
    if (microphoneLoss_ && microphoneLoss_->first == sessionID)
        loss = microphoneLoss_->second;
    microphoneLoss_.reset();
    if (loss) {
        // What was heard before the loss is delivered as any transcript; the one notice says
        // why the recording ended.
        const bool transcript = !trimmed.isEmpty() && !WidgetState::isUserFacingMessage(trimmed);
        if (transcript)
            deliver(trimmed, microphoneLostMessage(*loss, true));
        else
            deliver(microphoneLostMessage(*loss, false));
        return;
    }
    if (!trimmed.isEmpty()) {
        deliver(trimmed);
        return;
    }
    if (isResultCardWanted())
        deliver(noSpeechMessage());
    else
        dismiss();
}

void OverlayPanelController::deliver(const QString& text, const std::optional<QString>& notice)
{
    services_.releaseCues();
    if (WidgetState::isUserFacingMessage(text)) {
        setState(WidgetState::result(text, false));
        startCopyShortcutMonitor();
        scheduleAutoCloseIfNeeded();
        return;
    }

    // The history gets every transcript before anything can go wrong with the paste.
    services_.addToHistory(text);

    const bool copy = AppSettings::autoCopyEnabled();
    const bool paste = AppSettings::autoPasteEnabled();
    if (paste) {
        if (!services_.isProcessTrusted()) {
            services_.putOnClipboard(text);
            setState(WidgetState::result(noAccessibilityMessage(), true));
            startCopyShortcutMonitor();
            return;
        }
        if (copy) {
            services_.putOnClipboard(text);
            services_.pasteFromClipboard();
        } else {
            services_.pastePreservingClipboard(text);
        }
    } else if (copy) {
        services_.putOnClipboard(text);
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
    const std::optional<double> delay = autoCloseSeconds(state_.text(), AppSettings::autoCloseDelay());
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
    copyShortcutMonitor_ = services_.addKeyDownMonitor([weak](quint16 keyCode, quint64 modifierFlags) {
        if (weak && weak->state_.isResult() && (modifierFlags & platform::desktopShortcutModifier.flag)
            && keyCode == platform::KeyCode::c)
            weak->copyResultText();
    });
}

void OverlayPanelController::stopCopyShortcutMonitor()
{
    copyShortcutMonitor_.reset();
}

void OverlayPanelController::dismiss()
{
    cancel(autoCloseWorkItem_);
    cancel(processingWatchdog_);
    stopCopyShortcutMonitor();
    ++activeSessionID_;
    microphoneLoss_.reset();
    services_.releaseCues();
    cancel(pendingMicStart_);
    voiceEngine_->stop([](const QString&) {});
    services_.setDictationInProgress(false);
    setState(WidgetState::idle());
}

void OverlayPanelController::copyResultText()
{
    if (state_.isResult())
        services_.putOnClipboard(state_.text());
}

void OverlayPanelController::openPrivacySettings() { services_.openSettingsPane(SettingsPane::microphonePrivacy); }

bool OverlayPanelController::isResultCardWanted() const
{
    return AppSettings::showWidgetEnabled() && AppSettings::autoCloseDelay() != AutoCloseDelay::skipWidget;
}

bool OverlayPanelController::stateWantsPanel() const
{
    switch (state_.kind()) {
    case WidgetState::Case::idle:
        return false;
    case WidgetState::Case::listening:
    case WidgetState::Case::processing:
        return AppSettings::showWidgetEnabled();
    case WidgetState::Case::permissionNeeded:
        return true;
    case WidgetState::Case::result:
        return AppSettings::showWidgetEnabled() || state_.isMessageResult();
    }
    return false;
}

bool OverlayPanelController::panelIgnoresMouse(const WidgetState& state)
{
    return !(state.isResult() || state.isPermissionNeeded());
}

void OverlayPanelController::setState(WidgetState state)
{
    state_ = std::move(state);
    emit stateChanged(state_);
    if (panel_)
        panel_->setIgnoresMouseEvents(panelIgnoresMouse(state_));
    syncPanelVisibility();
}

void OverlayPanelController::setPanelHost(OverlayPanelHost host)
{
    panelHost_ = std::move(host);
    QPointer<OverlayPanelController> weak(this);
    if (panelHost_.observeScreenChanges)
        panelHost_.observeScreenChanges([weak] {
            // After the change has settled (the screen list may still be updating).
            platform::mainQueue().post([weak] {
                if (weak)
                    weak->ensurePanelOnActiveScreen();
            });
        });
    syncPanelVisibility();
}

void OverlayPanelController::syncPanelVisibility()
{
    if (!panelHost_.makePanel)
        return;
    if (stateWantsPanel()) {
        showPanel();
        startVisibilityKeeper();
    } else {
        stopVisibilityKeeper();
        hidePanel();
    }
}

void OverlayPanelController::orderPanelFront(OverlayPanel& panel)
{
    positionPanel(panel);
    panel.setAlphaValue(0);
    panel.orderFrontRegardless();
}

void OverlayPanelController::showPanel()
{
    if (!panel_)
        panel_ = panelHost_.makePanel(*this);
    ++panelVisibilityGeneration_;
    const bool wasVisible = panel_->isVisible();
    lastShownAt_ = platform::mainQueue().now();
    if (!wasVisible) {
        orderPanelFront(*panel_);
        if (!panel_->isVisible()) {
            // The window system dropped it: a new window, once.
            rebuildPanel();
            orderPanelFront(*panel_);
        }
        panel_->setIgnoresMouseEvents(panelIgnoresMouse(state_));
        panel_->animateAlpha(1, panelFadeInDuration, [] {});
        return;
    }
    panel_->setIgnoresMouseEvents(panelIgnoresMouse(state_));
    // Completes a fade-in, or turns a fade-out under way back.
    if (panel_->alphaValue() < 1)
        panel_->animateAlpha(1, panelFadeResumeDuration, [] {});
}

void OverlayPanelController::hidePanel()
{
    if (!panel_ || !panel_->isVisible())
        return;
    const int generation = ++panelVisibilityGeneration_;
    QPointer<OverlayPanelController> weak(this);
    panel_->animateAlpha(0, panelFadeOutDuration, [weak, generation] {
        // A show or hide since the fade began owns the panel now.
        if (weak && weak->panel_ && weak->panelVisibilityGeneration_ == generation)
            weak->panel_->orderOut();
    });
}

void OverlayPanelController::rebuildPanel()
{
    if (panel_)
        panel_->orderOut();
    panel_.reset();
    panel_ = panelHost_.makePanel(*this);
}

void OverlayPanelController::startVisibilityKeeper()
{
    if (visibilityKeeper_)
        return;
    QPointer<OverlayPanelController> weak(this);
    visibilityKeeper_ = platform::mainQueue().every(visibilityKeeperInterval, [weak] {
        if (weak)
            weak->keepPanelVisible();
    });
}

void OverlayPanelController::stopVisibilityKeeper()
{
    if (auto keeper = std::exchange(visibilityKeeper_, nullptr))
        keeper->invalidate();
}

void OverlayPanelController::keepPanelVisible()
{
    if (!stateWantsPanel() || !panel_) {
        stopVisibilityKeeper();
        return;
    }
    const bool fresh = platform::mainQueue().now() - lastShownAt_ <= visibilityKeeperGrace;
    if (!fresh && (!panel_->isVisible() || panel_->alphaValue() < 0.9))
        showPanel();
}

std::optional<QPoint> OverlayPanelController::panelOrigin(QSize size, QPoint mouse, const QList<PanelScreen>& screens,
                                                          const std::optional<PanelScreen>& mainScreen)
{
    std::optional<PanelScreen> chosen;
    for (const PanelScreen& screen : screens) {
        if (screen.frame.contains(mouse)) {
            chosen = screen;
            break;
        }
    }
    if (!chosen)
        chosen = mainScreen;
    if (!chosen)
        return std::nullopt;
    const QRect& v = chosen->visibleFrame;
    return QPoint(v.x() + (v.width() - size.width()) / 2, v.y() + panelTopInset);
}

void OverlayPanelController::positionPanel(OverlayPanel& panel)
{
    const std::optional<QPoint> origin =
        panelOrigin(panel.frame().size(), panelHost_.mouseLocation(), panelHost_.screens(), panelHost_.mainScreen());
    if (origin)
        panel.setFrameOrigin(*origin);
}

void OverlayPanelController::ensurePanelOnActiveScreen()
{
    if (!panel_ || !panel_->isVisible())
        return;
    const QRect frame = panel_->frame();
    for (const PanelScreen& screen : panelHost_.screens())
        if (screen.frame.intersects(frame))
            return;
    positionPanel(*panel_);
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
        ? QStringLiteral("⚠️ The microphone went away: the sound server (PipeWire or PulseAudio) stopped during the "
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
    // The paste here is Control+V, and what lets it be sent is the desktop's, not a settings pane's.
    return QStringLiteral("⚠️ Copied — press Ctrl+V to paste. To paste automatically, vantu dictate needs a desktop "
                          "that accepts its keystrokes (XTest on X11; in a Wayland session the compositor's virtual "
                          "keyboard, its Remote Desktop permission or uinput): see Settings → Accessibility.");
}
