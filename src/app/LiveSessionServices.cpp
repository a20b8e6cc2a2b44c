#include "app/LiveSessionServices.h"

#include "app/DesktopURLOpener.h"
#include "audio/SoundCue.h"
#include "audio/VoiceCaptureEngine.h"
#include "input/Clipboard.h"
#include "input/PasteSimulator.h"
#include "input/text/DictationSeparator.h"
#include "log/DictationLogStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/FocusedWindow.h"
#include "platform/KeyEventSource.h"
#include "platform/Pasteboard.h"
#include "settings/AppSettings.h"
#include "transcription/TranscriptionReadiness.h"

SessionServices liveSessionServices()
{
    SessionServices s;
    s.speechRecognitionStatus = [] { return platform::capturePermissions().speechRecognitionStatus(); };
    s.microphoneStatus = [] { return platform::capturePermissions().microphoneStatus(); };
    s.requestPermissions = [](std::function<void(bool)> answer) {
        VoiceCaptureEngine::requestPermissions(std::move(answer));
    };
    s.playStartCue = [] { SoundCue::play(SoundCue::Kind::start); };
    s.playStopCue = [](std::function<void()> played) { SoundCue::play(SoundCue::Kind::stop, std::move(played)); };
    s.releaseCues = [] { SoundCue::release(); };
    s.setDictationInProgress = [](bool value) { TranscriptionReadiness::shared().setDictationInProgress(value); };
    s.addToHistory = [](const QString& text) { DictationLogStore::shared().add(text); };
    s.isProcessTrusted = [] { return platform::accessibilityTrust().isProcessTrusted(); };
    // A dictation right after another into the same place starts with a blank. With "copy" on
    // the clipboard holds exactly the transcript and is pasted as it is.
    struct Delivery {
        DictationSeparator separator;
        QString onClipboard;
    };
    auto delivery = std::make_shared<Delivery>();
    const auto targetWindow = []() -> std::optional<quint64> {
        platform::FocusedWindow* window = platform::focusedWindow();
        return window ? window->focusedWindowId() : std::nullopt;
    };
    s.putOnClipboard = [delivery](const QString& text) {
        delivery->onClipboard = text;
        platform::generalPasteboard().setString(text);
    };
    s.pasteFromClipboard = [delivery, targetWindow] {
        delivery->separator.pastedAsIs(delivery->onClipboard, targetWindow());
        // The transcript just put on the clipboard must be ours on the desktop before the
        // chord goes.
        platform::generalPasteboard().afterWrites([] { PasteSimulator::pasteFromClipboard(); });
    };
    s.pastePreservingClipboard = [delivery, targetWindow](const QString& text) {
        const std::optional<quint64> window = targetWindow();
        QString typed = text;
        if (AppSettings::spaceBetweenDictationsEnabled())
            typed = delivery->separator.textToType(text, window);
        else
            delivery->separator.pastedAsIs(text, window);
        Clipboard::pastePreservingClipboard(typed);
    };
    s.openSettingsPane = [](SettingsPane pane) { openSettingsPane(pane); };
    s.addKeyDownMonitor = [](SessionServices::KeyDownHandler handler) {
        return platform::keyEventSource().addMonitor(platform::KeyEventKind::keyDown,
                                                     platform::KeyMonitorScope::otherApplications,
                                                     [handler = std::move(handler)](const platform::KeyEvent& event) {
                                                         handler(event.keyCode, event.modifierFlags);
                                                     });
    };
    return s;
}
