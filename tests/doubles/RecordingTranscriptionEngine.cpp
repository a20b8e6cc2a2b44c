/*
 * Logs the engine calls under one mutex and holds the stop completion until deliver() hands it the
 * text. The getters defined here return copies, so a test can read them while another thread is
 * still appending.
 */
#include "doubles/RecordingTranscriptionEngine.h"

void RecordingTranscriptionEngine::start(const QLocale& locale)
{
    std::lock_guard lock(mutex_);
    locale_ = locale;
    ++startCount_;
}

void RecordingTranscriptionEngine::append(const AudioBuffer& buffer)
{
    std::lock_guard lock(mutex_);
    // A buffer without samples or frames is logged as 0, which keeps one entry per append.
    firstSamples_.push_back(buffer.samples && buffer.frameCount > 0 ? buffer.samples[0] : 0.0f);
    if (startCount_ == 0)
        ++appendedBeforeStart_;
    ++appended_;
    appendThreads_.push_back(std::this_thread::get_id());
}

void RecordingTranscriptionEngine::stop(std::function<void(const QString&)> completion)
{
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    completion_ = std::move(completion);
}

void RecordingTranscriptionEngine::deliver(const QString& text)
{
    std::function<void(const QString&)> completion;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but called after it is released, so the completion may call
        // back into this engine without deadlocking.
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    if (completion)
        completion(text);
}

std::optional<QLocale> RecordingTranscriptionEngine::startedWith() const
{
    std::lock_guard lock(mutex_);
    return locale_;
}

std::vector<std::thread::id> RecordingTranscriptionEngine::appendThreads() const
{
    std::lock_guard lock(mutex_);
    return appendThreads_;
}

bool RecordingTranscriptionEngine::stopRequested() const
{
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

std::vector<float> RecordingTranscriptionEngine::firstSamples() const
{
    std::lock_guard lock(mutex_);
    return firstSamples_;
}
