/*
 * Joins one model's decoder and a set of workers behind the recogniser interface. It decodes
 * nothing itself: requests made here come back to recognitionTask(), which starts a task on the
 * shared decoder, while availability follows from the decoder's latest failed load.
 */
#include "platform/linux/recognizer/PocketSphinxRecognizer.h"

#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionTask.h"
#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"
#include "platform/linux/recognizer/PocketSphinxWorkers.h"

namespace platform {

namespace {
// How long a recogniser whose model failed to load stays unavailable.
constexpr double kUnavailableAfterFailure = 5.0;
} // namespace

// `decoder` must not be null. The locale is read from the member because the parameter has been
// moved from by then, so decoder_ has to stay declared before localeIdentifier_.
PocketSphinxRecognizer::PocketSphinxRecognizer(std::shared_ptr<PocketSphinxSharedDecoder> decoder,
                                               std::shared_ptr<PocketSphinxWorkers> workers)
    : decoder_(std::move(decoder)), workers_(std::move(workers)), localeIdentifier_(decoder_->model().localeIdentifier)
{
}

QString PocketSphinxRecognizer::localeIdentifier() const { return localeIdentifier_; }

bool PocketSphinxRecognizer::isAvailable() const
{
    const std::optional<double> failedAt = decoder_->lastFailureTime();
    // After a failure at 100.0 this is false at 104.9 and true again from 105.0.
    return !failedAt || mainQueue().now() - *failedAt >= kUnavailableAfterFailure;
}

bool PocketSphinxRecognizer::warmUp() { return decoder_->load(); }

std::shared_ptr<SpeechAudioBufferRecognitionRequest> PocketSphinxRecognizer::makeRequest(bool shouldReportPartialResults)
{
    return std::make_shared<PocketSphinxRecognitionRequest>(shouldReportPartialResults);
}

std::shared_ptr<SpeechRecognitionTask>
PocketSphinxRecognizer::recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                        SpeechRecognitionResultHandler handler)
{
    // A request of another type casts to null; start() then runs no worker and reports an error to
    // the handler.
    return PocketSphinxRecognitionTask::start(
        *workers_, decoder_, std::dynamic_pointer_cast<PocketSphinxRecognitionRequest>(request), std::move(handler));
}

int PocketSphinxRecognizer::decodersLoaded() const { return decoder_->loadCount(); }

} // namespace platform
