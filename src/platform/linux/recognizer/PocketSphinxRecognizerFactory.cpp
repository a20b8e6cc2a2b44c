#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"

#include "platform/linux/recognizer/PocketSphinxRecognitionTask.h"
#include "platform/linux/recognizer/PocketSphinxRecognizer.h"

#include <QLocale>

namespace platform {

PocketSphinxRecognizerFactory::PocketSphinxRecognizerFactory(PocketSphinxModels models) : models_(std::move(models)) {}

PocketSphinxRecognizerFactory::~PocketSphinxRecognizerFactory() { PocketSphinxRecognitionTask::cancelAndJoinAll(); }

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognizerFactory::recognizerForLocale(const QString& localeIdentifier)
{
    const std::optional<PocketSphinxModel> model = models_.modelFor(localeIdentifier);
    if (!model)
        return nullptr;
    return std::make_shared<PocketSphinxRecognizer>(*model);
}

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognizerFactory::defaultRecognizer()
{
    return recognizerForLocale(QLocale::system().name());
}

} // namespace platform
