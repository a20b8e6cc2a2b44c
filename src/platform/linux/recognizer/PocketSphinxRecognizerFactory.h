#pragma once

#include "platform/SpeechRecognizer.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include <QMap>

#include <memory>
#include <optional>
#include <mutex>

namespace platform {

class PocketSphinxSharedDecoder;
class PocketSphinxWorkers;
class ThreadPriorityRaiser;

// Makes PocketSphinx recognisers for the locales whose models are installed. Recognisers of
// the same model share its one decoder, however many are made.
class PocketSphinxRecognizerFactory : public SpeechRecognizerFactory {
public:
    // `meanFolder`: where each model's decoder keeps the mean it measured from the microphone
    // across launches (none: nowhere). `decoderPriority`, where given, is asked to raise each
    // decoding thread's priority; it must outlive the factory.
    explicit PocketSphinxRecognizerFactory(PocketSphinxModels models = PocketSphinxModels(),
                                           std::optional<QString> meanFolder = std::nullopt,
                                           ThreadPriorityRaiser* decoderPriority = nullptr);
    // Ends the recognitions still running: the cached recognisers outlive the factory, their
    // workers must not outlive the main queue.
    ~PocketSphinxRecognizerFactory() override;

    std::shared_ptr<SpeechRecognizer> recognizerForLocale(const QString& localeIdentifier) override;
    // The recogniser of the system locale's language.
    std::shared_ptr<SpeechRecognizer> defaultRecognizer() override;

    // Cancels every recognition of this factory's recognisers and waits for their workers.
    void cancelAndJoinAll();

private:
    std::shared_ptr<PocketSphinxSharedDecoder> decoderFor(const PocketSphinxModel& model);

    const PocketSphinxModels models_;
    const std::optional<QString> meanFolder_;
    std::mutex decodersLock_;
    // By the model's locale; held weakly, so a model no recogniser uses any more lets go of
    // its memory.
    QMap<QString, std::weak_ptr<PocketSphinxSharedDecoder>> decoders_;
    const std::shared_ptr<PocketSphinxWorkers> workers_;
};

} // namespace platform
