/*
 * Connects the dictation session's service interfaces to the application's own subsystems.
 * liveSessionServices makes one small adapter for each interface and returns them together as
 * shared pointers. The adapters mostly forward a call and hold no fields. The one for delivery is
 * the exception: it remembers the text last put on the clipboard and what its separator was told,
 * so putOnClipboard has to come before pasteFromClipboard, and on the same object.
 */
#include "app/LiveSessionServices.h"

#include "app/DesktopURLOpener.h"
#include "audio/SoundCue.h"
#include "audio/VoiceCaptureEngine.h"
#include "input/Clipboard.h"
#include "input/PasteSimulator.h"
#include "input/TranscriptCleanup.h"
#include "input/text/DictationSeparator.h"
#include "log/DictationLogStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/FocusedWindow.h"
#include "platform/KeyEventSource.h"
#include "platform/Pasteboard.h"
#include "settings/AppSettings.h"
#include "transcription/TranscriptionReadiness.h"

namespace {

// The two statuses are asked of the platform at each call and not kept, but the request itself
// goes through the capture engine, which is given the answer callback.
class PlatformCaptureConsent : public CaptureConsent {
public:
    platform::AuthorizationStatus speechRecognitionStatus() const override
    {
        return platform::capturePermissions().speechRecognitionStatus();
    }
    platform::AuthorizationStatus microphoneStatus() const override
    {
        return platform::capturePermissions().microphoneStatus();
    }
    void requestPermissions(std::function<void(bool)> answer) override
    {
        VoiceCaptureEngine::requestPermissions(std::move(answer));
    }
};

class SoundCueSessionCues : public SessionCues {
public:
    void playStartCue() override { SoundCue::play(SoundCue::Kind::start); }
    // The callback is moved on to SoundCue, so this adapter has no part in when it runs.
    void playStopCue(std::function<void()> played) override { SoundCue::play(SoundCue::Kind::stop, std::move(played)); }
    void releaseCues() override { SoundCue::release(); }
};

class ReadinessDictationProgress : public DictationProgress {
public:
    void setDictationInProgress(bool inProgress) override
    {
        TranscriptionReadiness::shared().setDictationInProgress(inProgress);
    }
};

class RulesAndGrammarCleaning : public TranscriptCleaning {
public:
    void prepareTranscriptCleanUp() override { TranscriptCleanup::prepare(); }
    QString cleanUpTranscript(const QString& words, TranscriptSource source) override
    {
        return TranscriptCleanup::apply(words, source);
    }
};

class LogStoreDictationHistory : public DictationHistory {
public:
    void addToHistory(const QString& text) override { DictationLogStore::shared().add(text); }
};

// There are two ways to deliver. putOnClipboard followed by pasteFromClipboard pastes what the
// clipboard holds; pastePreservingClipboard hands its text to Clipboard and leaves onClipboard_
// alone. Both ways report to the same separator_, so it hears of each paste together with the
// window it was meant for.
class ClipboardTranscriptDelivery : public TranscriptDelivery {
public:
    bool isProcessTrusted() const override { return platform::accessibilityTrust().isProcessTrusted(); }
    void putOnClipboard(const QString& text) override
    {
        // Kept because pasteFromClipboard gets no text of its own and must tell the separator what
        // it pastes.
        onClipboard_ = text;
        platform::generalPasteboard().setString(text);
    }
    void pasteFromClipboard() override
    {
        separator_.pastedAsIs(onClipboard_, targetWindow());
        // The transcript just put on the clipboard must be ours on the desktop before the
        // chord goes.
        platform::generalPasteboard().afterWrites([] { PasteSimulator::pasteFromClipboard(); });
    }
    void pastePreservingClipboard(const QString& text) override
    {
        // Asked once, before the paste, so the separator's decision and its record concern the
        // same window.
        const std::optional<quint64> window = targetWindow();
        QString typed = text;
        // With the setting on, the separator returns the text to type. With it off, the transcript
        // goes out unchanged, yet the separator is still told of it and of the window.
        if (AppSettings::spaceBetweenDictationsEnabled())
            typed = separator_.textToType(text, window);
        else
            separator_.pastedAsIs(text, window);
        Clipboard::pastePreservingClipboard(typed);
    }

private:
    // Gives no window both when the platform has no focused-window service and when that service
    // names none; the separator is passed the empty optional as it is.
    static std::optional<quint64> targetWindow()
    {
        platform::FocusedWindow* window = platform::focusedWindow();
        return window ? window->focusedWindowId() : std::nullopt;
    }

    // A dictation right after another into the same place starts with a blank. With "copy" on
    // the clipboard holds exactly the transcript and is pasted as it is.
    DictationSeparator separator_;
    QString onClipboard_;
};

class DesktopSettingsPaneOpener : public SettingsPaneOpener {
public:
    // The leading :: picks the free function from DesktopURLOpener; without it the method would
    // call itself without end.
    void openSettingsPane(SettingsPane pane) override { ::openSettingsPane(pane); }
};

class KeyEventSourceKeyDownMonitor : public KeyDownMonitor {
public:
    platform::KeyMonitorSubscription addKeyDownMonitor(KeyDownHandler handler) override
    {
        // The handler is moved into the callback, so it lives as long as that callback does. The
        // subscription goes to the caller, and this object keeps no hold on the monitor.
        return platform::keyEventSource().addMonitor(platform::KeyEventKind::keyDown,
                                                     platform::KeyMonitorScope::otherApplications,
                                                     [handler = std::move(handler)](const platform::KeyEvent& event) {
                                                         handler(event.keyCode, event.modifierFlags);
                                                     });
    }
};

} // namespace

// Each call makes new adapters, so two results don't share a separator or a remembered clipboard
// text, while copies of one result do, through the shared pointers.
SessionServices liveSessionServices()
{
    SessionServices s;
    s.permissions = std::make_shared<PlatformCaptureConsent>();
    s.cues = std::make_shared<SoundCueSessionCues>();
    s.progress = std::make_shared<ReadinessDictationProgress>();
    s.cleanup = std::make_shared<RulesAndGrammarCleaning>();
    s.history = std::make_shared<LogStoreDictationHistory>();
    s.delivery = std::make_shared<ClipboardTranscriptDelivery>();
    s.settingsPanes = std::make_shared<DesktopSettingsPaneOpener>();
    s.keyDownMonitor = std::make_shared<KeyEventSourceKeyDownMonitor>();
    return s;
}
