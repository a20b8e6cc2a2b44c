#include "platform/linux/recognizer/PocketSphinxRecognizer.h"

#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxDecoderPool.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionTask.h"

namespace platform {

namespace {
// How long a recogniser whose model failed to load stays unavailable.
constexpr double kUnavailableAfterFailure = 5.0;
} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(PocketSphinxModel model)
    : pool_(std::make_shared<PocketSphinxDecoderPool>(model)), localeIdentifier_(model.localeIdentifier)
{
    runInBackground([pool = pool_] { pool->preload(); });
}

QString PocketSphinxRecognizer::localeIdentifier() const { return localeIdentifier_; }

bool PocketSphinxRecognizer::isAvailable() const
{
    const std::optional<double> failedAt = pool_->lastFailureTime();
    return !failedAt || mainQueue().now() - *failedAt >= kUnavailableAfterFailure;
}

std::shared_ptr<SpeechAudioBufferRecognitionRequest> PocketSphinxRecognizer::makeRequest(bool shouldReportPartialResults)
{
    return std::make_shared<PocketSphinxRecognitionRequest>(shouldReportPartialResults);
}

std::shared_ptr<SpeechRecognitionTask> PocketSphinxRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, SpeechRecognitionResultHandler handler)
{
    return PocketSphinxRecognitionTask::start(pool_, std::dynamic_pointer_cast<PocketSphinxRecognitionRequest>(request),
                                              std::move(handler));
}

} // namespace platform
