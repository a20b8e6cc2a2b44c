/*
 * Hands out recognisers by locale: those of one model share a decoder, and all of them share one
 * set of workers. A request looks the model up, finds or makes its decoder under a lock, and wraps
 * both in a new recogniser. Decoders are held weakly but the workers strongly, and recognisers
 * hold the workers too, so destruction stops the threads explicitly.
 */
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"

#include "platform/linux/recognizer/PocketSphinxRecognizer.h"
#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"
#include "platform/linux/recognizer/PocketSphinxWorkers.h"

#include <QLocale>

namespace platform {

PocketSphinxRecognizerFactory::PocketSphinxRecognizerFactory(PocketSphinxModels models, std::optional<QString> meanFolder,
                                                             ThreadPriorityRaiser* decoderPriority)
    : models_(std::move(models)), meanFolder_(std::move(meanFolder)), workers_(std::make_shared<PocketSphinxWorkers>())
{
    workers_->setPriorityRaiser(decoderPriority);
}

PocketSphinxRecognizerFactory::~PocketSphinxRecognizerFactory()
{
    // Cached recognisers may start workers after this; the raiser may be gone by then.
    workers_->setPriorityRaiser(nullptr);
    cancelAndJoinAll();
}

void PocketSphinxRecognizerFactory::cancelAndJoinAll() { workers_->cancelAndJoinAll(); }

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognizerFactory::recognizerForLocale(const QString& localeIdentifier)
{
    const std::optional<PocketSphinxModel> model = models_.modelFor(localeIdentifier);
    if (!model)
        return nullptr;
    return std::make_shared<PocketSphinxRecognizer>(decoderFor(*model), workers_);
}

std::shared_ptr<PocketSphinxSharedDecoder> PocketSphinxRecognizerFactory::decoderFor(const PocketSphinxModel& model)
{
    // Creating one loads nothing yet, so this is quick under the lock.
    std::lock_guard lock(decodersLock_);
    // A locale not in the map yields an empty weak pointer, so a decoder never made and one
    // already freed both end in making a new one, which replaces the old entry.
    if (auto existing = decoders_.value(model.localeIdentifier).lock())
        return existing;
    // One file per model: folder /x and locale en_US give /x/pocketsphinx-mean-en_US.
    const std::optional<QString> meanFile =
        meanFolder_ ? std::optional<QString>(*meanFolder_ + "/pocketsphinx-mean-" + model.localeIdentifier) : std::nullopt;
    auto made = std::make_shared<PocketSphinxSharedDecoder>(model, meanFile);
    decoders_.insert(model.localeIdentifier, made);
    return made;
}

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognizerFactory::defaultRecognizer()
{
    return recognizerForLocale(QLocale::system().name());
}

} // namespace platform
