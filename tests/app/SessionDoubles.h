#pragma once
// Doubles of what a dictation session reaches: a recorder whose text the test hands over,
// services that note every call in one ordered list of events, and preferences as plain values.

#include "app/SessionPreferences.h"
#include "app/SessionServices.h"
#include "audio/VoiceCapture.h"
#include "transcription/TranscriptionReadiness.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

// Notes every call of the session as one line, in order.
struct SessionEventLog {
    QStringList events;
    void note(const QString& event) { events << event; }
    int count(const QString& event) const { return static_cast<int>(events.count(event)); }
    bool contains(const QString& prefix) const
    {
        for (const QString& e : events)
            if (e.startsWith(prefix))
                return true;
        return false;
    }
};

class FakeVoiceCapture : public VoiceCapture {
public:
    explicit FakeVoiceCapture(SessionEventLog& log) : log_(log) {}

    bool startSucceeds = true;
    platform::AudioInputFailure failure = platform::AudioInputFailure::deviceUnavailable;

    void prepare() override { log_.note(QStringLiteral("micPrepare")); }
    platform::AudioInputFailure startFailure() const override { return failure; }
    // The recording loses its microphone, as the audio thread would report it.
    void loseMicrophone(platform::AudioInputLoss loss) { emit microphoneLost(loss); }

    bool start() override
    {
        log_.note(QStringLiteral("micStart"));
        running_ = startSucceeds;
        return startSucceeds;
    }
    void stopCapture() override
    {
        if (running_)
            log_.note(QStringLiteral("stopCapture"));
        running_ = false;
    }
    void stop(std::function<void(const CaptureResult&)> completion) override
    {
        stopCapture();
        log_.note(QStringLiteral("stop"));
        pending_.push_back(std::move(completion));
    }
    bool isTranscriptionCatchingUp() const override { return catchingUp; }
    // Whether the recogniser behind the stop still works through a backlog.
    bool catchingUp = false;
    void resetMeters() override
    {
        setLevel(0);
        setElapsedSeconds(0);
    }
    double level() const override { return level_; }
    int elapsedSeconds() const override { return elapsed_; }

    void setLevel(double value)
    {
        level_ = value;
        emit levelChanged(value);
    }
    void setElapsedSeconds(int value)
    {
        elapsed_ = value;
        emit elapsedSecondsChanged(value);
    }
    // Answers the oldest stop() still waiting, with what an engine answering `text` gives.
    bool answer(const QString& text)
    {
        return answer(CaptureResult::fromEngineText(text, TranscriptSource::builtInRecognizer));
    }
    bool answer(const CaptureResult& result)
    {
        if (pending_.empty())
            return false;
        auto completion = std::move(pending_.front());
        pending_.pop_front();
        completion(result);
        return true;
    }
    bool isRunning() const { return running_; }

private:
    SessionEventLog& log_;
    bool running_ = false;
    double level_ = 0;
    int elapsed_ = 0;
    std::deque<std::function<void(const CaptureResult&)>> pending_;
};

// The key monitor behind the copy shortcut: notes each install and removal, and keeps the
// installed handler for the test to call.
class CopyMonitorKeys : public platform::KeyEventSource {
public:
    CopyMonitorKeys(SessionEventLog& log, KeyDownMonitor::KeyDownHandler& handler) : log_(log), handler_(handler) {}

protected:
    std::optional<platform::KeyMonitorToken> installMonitor(platform::KeyEventKind, platform::KeyMonitorScope,
                                                            std::function<void(const platform::KeyEvent&)> handler) override
    {
        log_.note(QStringLiteral("copyMonitor+"));
        handler_ = [handler = std::move(handler)](quint16 keyCode, quint64 modifierFlags) {
            handler(platform::KeyEvent{keyCode, modifierFlags});
        };
        return ++installed_;
    }
    void removeMonitor(platform::KeyMonitorToken) override
    {
        handler_ = nullptr;
        log_.note(QStringLiteral("copyMonitor-"));
    }

private:
    SessionEventLog& log_;
    KeyDownMonitor::KeyDownHandler& handler_;
    platform::KeyMonitorToken installed_ = 0;
};

// Services whose calls land in the event log; permission answers and cue completions wait
// for the test.
class FakeSessionServices : public CaptureConsent,
                            public SessionCues,
                            public DictationProgress,
                            public TranscriptCleaning,
                            public DictationHistory,
                            public TranscriptDelivery,
                            public SettingsPaneOpener,
                            public KeyDownMonitor {
public:
    explicit FakeSessionServices(SessionEventLog& log) : log(log) {}

    SessionEventLog& log;
    platform::AuthorizationStatus speech = platform::AuthorizationStatus::authorized;
    platform::AuthorizationStatus microphone = platform::AuthorizationStatus::authorized;
    std::function<void(bool)> pendingPermissionAnswer;
    bool trusted = true;
    QString clipboard;
    KeyDownHandler keyDownHandler;
    // The words' clean-up; by default they are typed as they came.
    std::function<QString(const QString&, TranscriptSource)> cleanUp = [](const QString& words, TranscriptSource) {
        return words;
    };
    int cleanUpPrepared = 0;
    CopyMonitorKeys copyMonitorKeys{log, keyDownHandler};
    // Stop cues finish at once unless a test holds them.
    bool holdStopCue = false;
    std::function<void()> pendingStopCue;

    // The session's neighbours, all of them this object, which must outlive the session.
    SessionServices make()
    {
        SessionServices s;
        s.permissions = borrowed<CaptureConsent>();
        s.cues = borrowed<SessionCues>();
        s.progress = borrowed<DictationProgress>();
        s.cleanup = borrowed<TranscriptCleaning>();
        s.history = borrowed<DictationHistory>();
        s.delivery = borrowed<TranscriptDelivery>();
        s.settingsPanes = borrowed<SettingsPaneOpener>();
        s.keyDownMonitor = borrowed<KeyDownMonitor>();
        return s;
    }

    platform::AuthorizationStatus speechRecognitionStatus() const override { return speech; }
    platform::AuthorizationStatus microphoneStatus() const override { return microphone; }
    void requestPermissions(std::function<void(bool)> answer) override
    {
        log.note(QStringLiteral("requestPermissions"));
        pendingPermissionAnswer = std::move(answer);
    }

    void playStartCue() override { log.note(QStringLiteral("startCue")); }
    void playStopCue(std::function<void()> played) override
    {
        log.note(QStringLiteral("stopCue"));
        if (holdStopCue)
            pendingStopCue = std::move(played);
        else
            played();
    }
    void releaseCues() override { log.note(QStringLiteral("releaseCues")); }

    void setDictationInProgress(bool value) override
    {
        log.note(QStringLiteral("dictationInProgress=") + (value ? "true" : "false"));
    }

    void prepareTranscriptCleanUp() override { ++cleanUpPrepared; }
    QString cleanUpTranscript(const QString& words, TranscriptSource source) override { return cleanUp(words, source); }

    void addToHistory(const QString& text) override { log.note(QStringLiteral("history:") + text); }

    bool isProcessTrusted() const override { return trusted; }
    void putOnClipboard(const QString& text) override
    {
        clipboard = text;
        log.note(QStringLiteral("clipboard:") + text);
    }
    void pasteFromClipboard() override { log.note(QStringLiteral("paste")); }
    void pastePreservingClipboard(const QString& text) override { log.note(QStringLiteral("pastePreserving:") + text); }

    void openSettingsPane(SettingsPane pane) override
    {
        log.note(pane == SettingsPane::microphonePrivacy ? QStringLiteral("open:microphonePrivacy")
                                                         : QStringLiteral("open:accessibilityPrivacy"));
    }

    platform::KeyMonitorSubscription addKeyDownMonitor(KeyDownHandler handler) override
    {
        return copyMonitorKeys.addMonitor(platform::KeyEventKind::keyDown, platform::KeyMonitorScope::otherApplications,
                                          [handler = std::move(handler)](const platform::KeyEvent& event) {
                                              handler(event.keyCode, event.modifierFlags);
                                          });
    }

private:
    // Shared without owning: the test owns this object.
    template <typename Interface>
    std::shared_ptr<Interface> borrowed()
    {
        return std::shared_ptr<Interface>(std::shared_ptr<void>(), static_cast<Interface*>(this));
    }
};

// The user's session choices as plain values, the stored defaults to begin with.
struct FakeSessionPreferences : SessionPreferences {
    bool sound = true;
    bool autoCopy = false;
    bool autoPaste = true;
    bool showWidget = true;
    AutoCloseDelay closeDelay = AutoCloseDelay::threeSeconds;

    bool soundEnabled() const override { return sound; }
    bool autoCopyEnabled() const override { return autoCopy; }
    bool autoPasteEnabled() const override { return autoPaste; }
    bool showWidgetEnabled() const override { return showWidget; }
    AutoCloseDelay autoCloseDelay() const override { return closeDelay; }
};

// The real readiness record as the session's progress, for tests that read the record.
struct ReadinessProgress : DictationProgress {
    void setDictationInProgress(bool inProgress) override
    {
        TranscriptionReadiness::shared().setDictationInProgress(inProgress);
    }
};
