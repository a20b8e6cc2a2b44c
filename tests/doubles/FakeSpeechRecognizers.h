#pragma once

#include "platform/SpeechRecognizer.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// A recogniser double: requests count the audio they get, tasks are driven by the test, which
// delivers partial and final results and errors through the task's handler on the main thread.

class FakeRecognitionRequest : public platform::SpeechAudioBufferRecognitionRequest {
public:
    explicit FakeRecognitionRequest(bool reportsPartials) : reportsPartials(reportsPartials) {}
    void appendAudio(const AudioBuffer& buffer) override;
    void endAudio() override { ended = true; }

    int appendedFrames() const;
    const bool reportsPartials;
    std::atomic<bool> ended{false};

private:
    mutable std::mutex mutex_;
    int frames_ = 0;
};

class FakeRecognitionTask : public platform::SpeechRecognitionTask {
public:
    FakeRecognitionTask(std::shared_ptr<FakeRecognitionRequest> request, platform::SpeechRecognitionResultHandler handler)
        : request(std::move(request)), handler_(std::move(handler))
    {
    }
    void cancel() override { cancelled = true; }
    // While `behind` (the model "loading", a backlog "decoding"), the action waits for catchUp().
    void whenCaughtUp(std::function<void()> caughtUp) override
    {
        if (behind && !cancelled)
            caughtUpAction_ = std::move(caughtUp);
        else
            caughtUp();
    }
    void catchUp()
    {
        behind = false;
        if (auto action = std::exchange(caughtUpAction_, nullptr))
            action();
    }
    bool isWaitedOn() const { return static_cast<bool>(caughtUpAction_); }

    // Each calls the handler as the recogniser would; also after a cancel, as a platform
    // recogniser may still report once more.
    void deliverPartial(const QString& text) { handler_(platform::SpeechRecognitionResult{text, false}, std::nullopt); }
    void deliverFinal(const QString& text) { handler_(platform::SpeechRecognitionResult{text, true}, std::nullopt); }
    void deliverError(const QString& description) { handler_(std::nullopt, platform::SpeechRecognitionError{description}); }

    const std::shared_ptr<FakeRecognitionRequest> request;
    bool cancelled = false;
    bool behind = false;

private:
    platform::SpeechRecognitionResultHandler handler_;
    std::function<void()> caughtUpAction_;
};

class FakeSpeechRecognizer : public platform::SpeechRecognizer {
public:
    explicit FakeSpeechRecognizer(QString localeIdentifier) : localeIdentifier_(std::move(localeIdentifier)) {}

    QString localeIdentifier() const override { return localeIdentifier_; }
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return true; }
    bool warmUp() override
    {
        ++warmUps;
        return warmUpSucceeds;
    }
    std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> makeRequest(bool shouldReportPartialResults) override;
    std::shared_ptr<platform::SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> request,
                    platform::SpeechRecognitionResultHandler handler) override;

    // Every task started on this recogniser, oldest first.
    const std::vector<std::shared_ptr<FakeRecognitionTask>>& tasks() const { return tasks_; }
    FakeRecognitionTask& currentTask() { return *tasks_.back(); }

    std::atomic<bool> available{true};
    // What warmUp() answers (whether the model "loads"), and how often it was called.
    std::atomic<bool> warmUpSucceeds{true};
    std::atomic<int> warmUps{0};
    // Whether new tasks start behind the audio, as while the model is still loading.
    bool tasksStartBehind = false;

private:
    QString localeIdentifier_;
    std::vector<std::shared_ptr<FakeRecognitionTask>> tasks_;
};

// Installs itself as the process's recogniser factory while it lives. By default every locale
// is supported; the user's default language is "en-US".
class FakeSpeechRecognizerFactory : public platform::SpeechRecognizerFactory {
public:
    FakeSpeechRecognizerFactory();
    ~FakeSpeechRecognizerFactory() override;

    std::shared_ptr<platform::SpeechRecognizer> recognizerForLocale(const QString& localeIdentifier) override;
    std::shared_ptr<platform::SpeechRecognizer> defaultRecognizer() override;

    // Only these locales get a recogniser (none: all do).
    void setSupportedLocales(std::optional<QStringList> locales);
    // The default language's locale; none when the default is unsupported too.
    void setDefaultLocale(std::optional<QString> locale);
    // Recognisers made from now on start their tasks behind the audio, as while a model loads.
    void setTasksStartBehind(bool behind);

    // The last recogniser made for an identifier.
    std::shared_ptr<FakeSpeechRecognizer> made(const QString& localeIdentifier) const;
    int creationCount() const;
    // Threads the factory was called on.
    std::vector<std::thread::id> callingThreads() const;

private:
    mutable std::mutex mutex_;
    std::optional<QStringList> supported_;
    std::optional<QString> defaultLocale_ = QStringLiteral("en-US");
    bool tasksStartBehind_ = false;
    std::vector<std::pair<QString, std::shared_ptr<FakeSpeechRecognizer>>> made_;
    std::vector<std::thread::id> threads_;
    platform::SpeechRecognizerFactory* previous_;
};
