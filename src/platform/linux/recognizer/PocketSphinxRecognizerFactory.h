#pragma once

#include "platform/SpeechRecognizer.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"

namespace platform {

// Makes PocketSphinx recognisers for the locales whose models are installed.
class PocketSphinxRecognizerFactory : public SpeechRecognizerFactory {
public:
    explicit PocketSphinxRecognizerFactory(PocketSphinxModels models = PocketSphinxModels());
    // Ends the recognitions still running: the cached recognisers outlive the factory, their
    // workers must not outlive the main queue.
    ~PocketSphinxRecognizerFactory() override;

    std::shared_ptr<SpeechRecognizer> recognizerForLocale(const QString& localeIdentifier) override;
    // The recogniser of the system locale's language.
    std::shared_ptr<SpeechRecognizer> defaultRecognizer() override;

private:
    const PocketSphinxModels models_;
};

} // namespace platform
