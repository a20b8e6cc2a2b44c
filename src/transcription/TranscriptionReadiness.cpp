#include "transcription/TranscriptionReadiness.h"

#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include <QPointer>

TranscriptionReadiness& TranscriptionReadiness::shared()
{
    static TranscriptionReadiness* instance = new TranscriptionReadiness; // lives as long as the process
    return *instance;
}

TranscriptionReadiness::TranscriptionReadiness(QObject* parent) : QObject(parent) {}

void TranscriptionReadiness::setDictationInProgress(bool inProgress)
{
    if (dictationInProgress_ == inProgress)
        return;
    dictationInProgress_ = inProgress;
    emit dictationInProgressChanged(inProgress);
}

void TranscriptionReadiness::setIsReady(bool ready)
{
    if (isReady_ == ready)
        return;
    isReady_ = ready;
    emit isReadyChanged(ready);
}

void TranscriptionReadiness::setReadyModel(std::optional<TranscriptionModel> model)
{
    if (readyModel_ == model)
        return;
    readyModel_ = model;
    emit readyModelChanged();
}

void TranscriptionReadiness::setIsWarming(bool warming)
{
    if (isWarming_ == warming)
        return;
    isWarming_ = warming;
    emit isWarmingChanged(warming);
}

void TranscriptionReadiness::beginWarmingIfNeeded()
{
    const TranscriptionModel model = AppSettings::transcriptionModel();
    if (readyModel_ == model && isReady_)
        return;
    if (readyModel_ != model) {
        // Another model's outcome says nothing about this one. A given-up outcome for this very
        // model stays, so recordings keep using the built-in recogniser meanwhile.
        setIsReady(false);
        setReadyModel(std::nullopt);
    }
    if (attemptedModel_ != model) {
        attemptedModel_ = model;
        retryCount_ = 0;
    }
    if (isWarming_)
        return; // the running warm-up will report

    switch (model.value()) {
    case TranscriptionModel::appleOnDevice:
        setIsWarming(true);
        warmBuiltInRecognizer(model);
        return;
    case TranscriptionModel::parakeetLocal:
    case TranscriptionModel::whisperLocal:
        setIsWarming(true);
        warmLocalModel(model);
        return;
    }
}

ModelEngine TranscriptionReadiness::engine(TranscriptionModel model)
{
    return model == TranscriptionModel::parakeetLocal ? ModelEngine::parakeet : ModelEngine::whisper;
}

std::optional<QString> TranscriptionReadiness::languageCode(TranscriptionModel model)
{
    if (model == TranscriptionModel::whisperLocal)
        return AppSettings::selectedLanguage().code();
    return std::nullopt;
}

void TranscriptionReadiness::warmLocalModel(TranscriptionModel model)
{
    // Starts the service when needed and has it load the model with a silent clip.
    QPointer<TranscriptionReadiness> self(this);
    serviceCalls_.warmUpModel(engine(model), languageCode(model), [self, model](bool succeeded) {
        if (self)
            self->finishWarming(succeeded, model);
    });
}

void TranscriptionReadiness::warmBuiltInRecognizer(TranscriptionModel model)
{
    // Making a recogniser and loading its model read from disk: off the main thread, then the
    // outcome comes back to it. The recogniser stays cached, its model loaded, for the first
    // dictation. The settings are read here, on the main thread; only the work runs off it.
    const QLocale locale = AppSettings::transcriptionLocale();
    QPointer<TranscriptionReadiness> self(this);
    platform::runInBackground([self, model, locale] {
        const std::shared_ptr<platform::SpeechRecognizer> recognizer = AppleSpeechTranscriptionEngine::recognizer(locale);
        const bool succeeded = recognizer && recognizer->warmUp();
        if (platform::MainQueue* queue = platform::ServiceSlot<platform::MainQueue>::tryGet()) {
            queue->post([self, model, succeeded] {
                if (self)
                    self->finishWarming(succeeded, model);
            });
        }
    });
}

void TranscriptionReadiness::finishWarming(bool succeeded, TranscriptionModel model)
{
    setIsWarming(false);
    if (AppSettings::transcriptionModel() != model)
        return; // the user moved on; this outcome is about a model no longer selected
    if (!succeeded && retryCount_ < maxRetries) {
        ++retryCount_;
        QPointer<TranscriptionReadiness> self(this);
        platform::mainQueue().after(retryCount_ * retryDelayStep, [self, model] {
            if (self && AppSettings::transcriptionModel() == model)
                self->beginWarmingIfNeeded();
        });
        return;
    }
    setReadyModel(model);
    setIsReady(succeeded);
    if (succeeded)
        retryCount_ = 0;
}

void TranscriptionReadiness::keepWarm()
{
    if (dictationInProgress_ || isWarming_)
        return; // a recording is never disturbed; the next tick or wake tries again
    const TranscriptionModel model = AppSettings::transcriptionModel();
    if (model == TranscriptionModel::appleOnDevice) {
        beginWarmingIfNeeded();
        return;
    }
    QPointer<TranscriptionReadiness> self(this);
    serviceCalls_.warmth([self, model](const ServiceWarmth& warmth) {
        if (self)
            self->handleWarmth(warmth, model);
    });
}

void TranscriptionReadiness::handleWarmth(const ServiceWarmth& warmth, TranscriptionModel model)
{
    // The answer may come after the user moved on or began to speak.
    if (AppSettings::transcriptionModel() != model || dictationInProgress_)
        return;
    if (warmth.kind == ServiceWarmth::unknown)
        return; // a service that answers oddly is left as it is
    if (warmth.holds(engine(model))) {
        // Resident. Parakeet is also given something to do, so it stays in memory.
        if (model == TranscriptionModel::parakeetLocal)
            serviceCalls_.warmUpModel(engine(model), languageCode(model), [](bool) {});
        return;
    }
    // Gone (the service restarted cold) or not answering: start over with a fresh budget.
    if (isWarming_)
        return;
    setReadyModel(std::nullopt);
    setIsReady(false);
    retryCount_ = 0;
    attemptedModel_.reset();
    beginWarmingIfNeeded();
}
