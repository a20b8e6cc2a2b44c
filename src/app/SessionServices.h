#pragma once

#include "input/text/DictationTextRules.h"
#include "app/SettingsPane.h"
#include "platform/CapturePermissions.h"
#include "platform/KeyEventSource.h"

#include <QString>

#include <functional>
#include <memory>

// The neighbours a dictation session reaches besides the recorder, one small interface each.
// The application makes the real ones (liveSessionServices); tests make doubles.

// Consent to speech recognition and to the microphone.
class CaptureConsent {
public:
    virtual ~CaptureConsent() = default;
    // As the platform reports it now.
    virtual platform::AuthorizationStatus speechRecognitionStatus() const = 0;
    virtual platform::AuthorizationStatus microphoneStatus() const = 0;
    // Asks for both; answers once, on the main thread, whether both were granted.
    virtual void requestPermissions(std::function<void(bool granted)> answer) = 0;
};

// The start and stop beeps.
class SessionCues {
public:
    virtual ~SessionCues() = default;
    virtual void playStartCue() = 0;
    // Runs `played` once the stop cue has finished (at once when nothing can be played).
    virtual void playStopCue(std::function<void()> played) = 0;
    // Lets the cue player shut down a moment later.
    virtual void releaseCues() = 0;
};

// The readiness record's "a recording or its text is on the way".
class DictationProgress {
public:
    virtual ~DictationProgress() = default;
    virtual void setDictationInProgress(bool inProgress) = 0;
};

// The clean-up a recording's words go through before they are delivered.
class TranscriptCleaning {
public:
    virtual ~TranscriptCleaning() = default;
    // Starts what the clean-up needs that takes a while; called when a recording has started.
    virtual void prepareTranscriptCleanUp() = 0;
    // A recording's words as they are to be typed: the text rules and the grammar pass as the
    // settings say. Line breaks in the answer were dictated.
    virtual QString cleanUpTranscript(const QString& words, TranscriptSource source) = 0;
};

// The dictation history.
class DictationHistory {
public:
    virtual ~DictationHistory() = default;
    // Appends a transcript.
    virtual void addToHistory(const QString& text) = 0;
};

// Where a transcript goes: the clipboard and the synthesised paste.
class TranscriptDelivery {
public:
    virtual ~TranscriptDelivery() = default;
    // May the program synthesise the paste keystroke?
    virtual bool isProcessTrusted() const = 0;
    // Makes the text the clipboard's only content.
    virtual void putOnClipboard(const QString& text) = 0;
    // Synthesises the desktop's paste chord; whatever is on the clipboard stays there.
    virtual void pasteFromClipboard() = 0;
    // Pastes the text and brings the user's earlier clipboard back afterwards.
    virtual void pastePreservingClipboard(const QString& text) = 0;
};

// The desktop's settings panes.
class SettingsPaneOpener {
public:
    virtual ~SettingsPaneOpener() = default;
    virtual void openSettingsPane(SettingsPane pane) = 0;
};

// Key presses sent to any application.
class KeyDownMonitor {
public:
    using KeyDownHandler = std::function<void(quint16 keyCode, quint64 modifierFlags)>;
    virtual ~KeyDownMonitor() = default;
    // Installs a monitor whose handler runs on the main thread with the virtual key code and
    // the modifier flags. The monitor lasts as long as the answer; the answer is empty when the
    // desktop offers no key monitoring.
    virtual platform::KeyMonitorSubscription addKeyDownMonitor(KeyDownHandler handler) = 0;
};

// The session's neighbours as it is given them. Every member must be set; they are shared
// with whoever made them, and live at least as long as the session.
struct SessionServices {
    std::shared_ptr<CaptureConsent> permissions;
    std::shared_ptr<SessionCues> cues;
    std::shared_ptr<DictationProgress> progress;
    std::shared_ptr<TranscriptCleaning> cleanup;
    std::shared_ptr<DictationHistory> history;
    std::shared_ptr<TranscriptDelivery> delivery;
    std::shared_ptr<SettingsPaneOpener> settingsPanes;
    std::shared_ptr<KeyDownMonitor> keyDownMonitor;
};
