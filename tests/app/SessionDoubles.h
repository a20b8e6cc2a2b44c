#pragma once
// Doubles of what a dictation session reaches: a recorder whose text the test hands over,
// and services that note every call in one ordered list of events.

#include "app/SessionServices.h"
#include "app/VoiceCapture.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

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
    void stop(std::function<void(const QString&)> completion) override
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
    // Answers the oldest stop() still waiting for its text.
    bool answer(const QString& text)
    {
        if (pending_.empty())
            return false;
        auto completion = std::move(pending_.front());
        pending_.pop_front();
        completion(text);
        return true;
    }
    bool isRunning() const { return running_; }

private:
    SessionEventLog& log_;
    bool running_ = false;
    double level_ = 0;
    int elapsed_ = 0;
    std::deque<std::function<void(const QString&)>> pending_;
};

// The key monitor behind the copy shortcut: notes each install and removal, and keeps the
// installed handler for the test to call.
class CopyMonitorKeys : public platform::KeyEventSource {
public:
    CopyMonitorKeys(SessionEventLog& log, SessionServices::KeyDownHandler& handler) : log_(log), handler_(handler) {}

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
    SessionServices::KeyDownHandler& handler_;
    platform::KeyMonitorToken installed_ = 0;
};

// Services whose calls land in the event log; permission answers and cue completions wait
// for the test.
struct FakeSessionServices {
    explicit FakeSessionServices(SessionEventLog& log) : log(log) {}

    SessionEventLog& log;
    platform::AuthorizationStatus speech = platform::AuthorizationStatus::authorized;
    platform::AuthorizationStatus microphone = platform::AuthorizationStatus::authorized;
    std::function<void(bool)> pendingPermissionAnswer;
    bool trusted = true;
    QString clipboard;
    SessionServices::KeyDownHandler keyDownHandler;
    CopyMonitorKeys copyMonitorKeys{log, keyDownHandler};
    // Stop cues finish at once unless a test holds them.
    bool holdStopCue = false;
    std::function<void()> pendingStopCue;

    SessionServices make()
    {
        SessionServices s;
        s.speechRecognitionStatus = [this] { return speech; };
        s.microphoneStatus = [this] { return microphone; };
        s.requestPermissions = [this](std::function<void(bool)> answer) {
            log.note(QStringLiteral("requestPermissions"));
            pendingPermissionAnswer = std::move(answer);
        };
        s.playStartCue = [this] { log.note(QStringLiteral("startCue")); };
        s.playStopCue = [this](std::function<void()> played) {
            log.note(QStringLiteral("stopCue"));
            if (holdStopCue)
                pendingStopCue = std::move(played);
            else
                played();
        };
        s.releaseCues = [this] { log.note(QStringLiteral("releaseCues")); };
        s.setDictationInProgress = [this](bool value) {
            log.note(QStringLiteral("dictationInProgress=") + (value ? "true" : "false"));
        };
        s.addToHistory = [this](const QString& text) { log.note(QStringLiteral("history:") + text); };
        s.isProcessTrusted = [this] { return trusted; };
        s.putOnClipboard = [this](const QString& text) {
            clipboard = text;
            log.note(QStringLiteral("clipboard:") + text);
        };
        s.pasteFromClipboard = [this] { log.note(QStringLiteral("paste")); };
        s.pastePreservingClipboard = [this](const QString& text) {
            log.note(QStringLiteral("pastePreserving:") + text);
        };
        s.openSettingsPane = [this](SettingsPane pane) {
            log.note(pane == SettingsPane::microphonePrivacy ? QStringLiteral("open:microphonePrivacy")
                                                             : QStringLiteral("open:accessibilityPrivacy"));
        };
        s.addKeyDownMonitor = [this](SessionServices::KeyDownHandler handler) {
            return copyMonitorKeys.addMonitor(platform::KeyEventKind::keyDown, platform::KeyMonitorScope::otherApplications,
                                              [handler = std::move(handler)](const platform::KeyEvent& event) {
                                                  handler(event.keyCode, event.modifierFlags);
                                              });
        };
        return s;
    }
};
