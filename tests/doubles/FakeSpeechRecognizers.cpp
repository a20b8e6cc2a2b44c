/*
 * Builds recognisers, requests and tasks in memory. A caller gets a recogniser from the factory
 * and a request from the recogniser, then a task joining that request to a result handler; the
 * test reaches the same recognisers and tasks through made() and tasks() and triggers the handler
 * itself. The start-behind setting is copied from factory to recogniser to task at each creation,
 * so changing it on the factory affects only recognisers made later. The factory's mutex guards
 * its settings and records.
 */
#include "doubles/FakeSpeechRecognizers.h"

void FakeRecognitionRequest::appendAudio(const AudioBuffer& buffer)
{
    std::lock_guard lock(mutex_);
    frames_ += buffer.frameCount;
}

int FakeRecognitionRequest::appendedFrames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest>
FakeSpeechRecognizer::makeRequest(bool shouldReportPartialResults)
{
    return std::make_shared<FakeRecognitionRequest>(shouldReportPartialResults);
}

std::shared_ptr<platform::SpeechRecognitionTask>
FakeSpeechRecognizer::recognitionTask(std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> request,
                                      platform::SpeechRecognitionResultHandler handler)
{
    // The cast gives null for a request of another class; the task is still created, with a null
    // request.
    auto task = std::make_shared<FakeRecognitionTask>(std::dynamic_pointer_cast<FakeRecognitionRequest>(request),
                                                      std::move(handler));
    task->behind = tasksStartBehind;
    tasks_.push_back(task);
    return task;
}

FakeSpeechRecognizerFactory::FakeSpeechRecognizerFactory()
    : previous_(platform::ServiceSlot<platform::SpeechRecognizerFactory>::tryGet())
{
    platform::installSpeechRecognizerFactory(this);
}

FakeSpeechRecognizerFactory::~FakeSpeechRecognizerFactory() { platform::installSpeechRecognizerFactory(previous_); }

std::shared_ptr<platform::SpeechRecognizer>
FakeSpeechRecognizerFactory::recognizerForLocale(const QString& localeIdentifier)
{
    std::lock_guard lock(mutex_);
    // Noted before the locale check, so a refused lookup leaves a thread entry but does not raise
    // creationCount().
    threads_.push_back(std::this_thread::get_id());
    // No list lets every locale through, while an empty list refuses them all.
    if (supported_ && !supported_->contains(localeIdentifier))
        return nullptr;
    auto recognizer = std::make_shared<FakeSpeechRecognizer>(localeIdentifier);
    recognizer->tasksStartBehind = tasksStartBehind_;
    made_.emplace_back(localeIdentifier, recognizer);
    return recognizer;
}

std::shared_ptr<platform::SpeechRecognizer> FakeSpeechRecognizerFactory::defaultRecognizer()
{
    std::optional<QString> locale;
    {
        // The lock must end before recognizerForLocale, which takes the same non-recursive mutex
        // and would deadlock.
        std::lock_guard lock(mutex_);
        locale = defaultLocale_;
    }
    return locale ? recognizerForLocale(*locale) : nullptr;
}

void FakeSpeechRecognizerFactory::setSupportedLocales(std::optional<QStringList> locales)
{
    std::lock_guard lock(mutex_);
    supported_ = std::move(locales);
}

void FakeSpeechRecognizerFactory::setDefaultLocale(std::optional<QString> locale)
{
    std::lock_guard lock(mutex_);
    defaultLocale_ = std::move(locale);
}

std::shared_ptr<FakeSpeechRecognizer> FakeSpeechRecognizerFactory::made(const QString& localeIdentifier) const
{
    std::lock_guard lock(mutex_);
    // Searched newest first, since a locale requested twice has two entries.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        if (it->first == localeIdentifier)
            return it->second;
    }
    return nullptr;
}

int FakeSpeechRecognizerFactory::creationCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(made_.size());
}

std::vector<std::thread::id> FakeSpeechRecognizerFactory::callingThreads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

void FakeSpeechRecognizerFactory::setTasksStartBehind(bool behind)
{
    std::lock_guard lock(mutex_);
    tasksStartBehind_ = behind;
}
