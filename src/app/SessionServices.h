#pragma once

#include "app/SettingsPane.h"
#include "platform/CapturePermissions.h"
#include "platform/KeyEventSource.h"

#include <QString>

#include <functional>

// The neighbours a dictation session reaches besides the recorder: permissions, sound cues,
// the readiness record, the history, the clipboard and paste, the accessibility trust, the
// desktop's settings panes and the key-down monitor. The application wires the real services
// (liveSessionServices); tests wire doubles. Every member must be set.
struct SessionServices {
    // Consent to speech recognition and to the microphone, as the platform reports it now.
    std::function<platform::AuthorizationStatus()> speechRecognitionStatus;
    std::function<platform::AuthorizationStatus()> microphoneStatus;
    // Asks for both; answers once, on the main thread, whether both were granted.
    std::function<void(std::function<void(bool granted)>)> requestPermissions;

    std::function<void()> playStartCue;
    // Runs `played` once the stop cue has finished (at once when nothing can be played).
    std::function<void(std::function<void()> played)> playStopCue;
    // Lets the cue player shut down a moment later.
    std::function<void()> releaseCues;

    // The readiness record's "a recording or its text is on the way".
    std::function<void(bool)> setDictationInProgress;

    // Appends a transcript to the dictation history.
    std::function<void(const QString&)> addToHistory;

    // May the program synthesise the paste keystroke?
    std::function<bool()> isProcessTrusted;
    // Makes the text the clipboard's only content.
    std::function<void(const QString&)> putOnClipboard;
    // Synthesises the desktop's paste chord; whatever is on the clipboard stays there.
    std::function<void()> pasteFromClipboard;
    // Pastes the text and brings the user's earlier clipboard back afterwards.
    std::function<void(const QString&)> pastePreservingClipboard;

    std::function<void(SettingsPane)> openSettingsPane;

    // Installs a monitor of key presses sent to any application; the handler runs on the main
    // thread with the virtual key code and the modifier flags. The monitor lasts as long as the
    // answer; the answer is empty when the desktop offers no key monitoring.
    using KeyDownHandler = std::function<void(quint16 keyCode, quint64 modifierFlags)>;
    std::function<platform::KeyMonitorSubscription(KeyDownHandler)> addKeyDownMonitor;
};
