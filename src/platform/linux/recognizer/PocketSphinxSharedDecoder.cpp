#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"

#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/linux/recognizer/PocketSphinxCommandWords.h"
#include "platform/linux/recognizer/PocketSphinxMeanFile.h"

#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

namespace platform {

namespace {

// Silence after speech, in 10 ms frames, after which PocketSphinx's voice-activity detection
// says the speaker paused. The tasks end an utterance there, so its slow final pass runs while
// the user goes on speaking; short enough to catch the pause between two sentences.
constexpr const char* kPostSpeechFrames = "20";

void silenceLibraryLogging()
{
    // PocketSphinx logs every load and utterance to stderr; this application prints nothing
    // but its own diagnostic lines. The logging switch is process-wide and not thread-safe, so
    // it is flipped once before the first decoder is made.
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

ps_decoder_t* makeDecoder(const PocketSphinxModel& model)
{
    silenceLibraryLogging();
    const QByteArray hmm = model.acousticModelDir.toLocal8Bit();
    const QByteArray lm = model.languageModelPath.toLocal8Bit();
    const QByteArray dict = model.dictionaryPath.toLocal8Bit();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-samprate", "16000", "-vad_postspeech", kPostSpeechFrames, nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);                      // the decoder keeps its own reference
    PocketSphinxCommandWords::applyTo(decoder); // without it, the general model alone
    return decoder;
}

} // namespace

PocketSphinxSharedDecoder::PocketSphinxSharedDecoder(PocketSphinxModel model, std::optional<QString> meanFile)
    : model_(std::move(model)), meanFile_(std::move(meanFile))
{
}

PocketSphinxSharedDecoder::~PocketSphinxSharedDecoder()
{
    if (decoder_)
        ps_free(decoder_);
}

bool PocketSphinxSharedDecoder::load()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !loading_; });
    if (decoder_)
        return true;
    loading_ = true;
    return loadLocked(lock);
}

PocketSphinxSharedDecoder::Loan PocketSphinxSharedDecoder::borrow(std::chrono::milliseconds patience)
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, patience, [&] { return !loading_ && !lent_; }))
        return Loan{Outcome::busy};
    if (!decoder_) {
        loading_ = true;
        if (!loadLocked(lock))
            return Loan{Outcome::failed};
    }
    lent_ = true;
    return Loan{Outcome::lent, decoder_};
}

bool PocketSphinxSharedDecoder::loadLocked(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    ps_decoder_t* made = makeDecoder(model_);
    if (made)
        restoreKeptMean(made);
    // The clock is read outside the lock: the main queue is not ours to hold up.
    MainQueue* queue = ServiceSlot<MainQueue>::tryGet();
    const std::optional<double> failedAt = made || !queue ? std::nullopt : std::optional<double>(queue->now());
    lock.lock();
    loading_ = false;
    decoder_ = made;
    failedAt_ = failedAt;
    if (made)
        ++loads_;
    changed_.notify_all();
    return made != nullptr;
}

void PocketSphinxSharedDecoder::restoreKeptMean(ps_decoder_t* decoder)
{
    if (!meanFile_)
        return;
    keptMean_ = PocketSphinxMeanFile(*meanFile_).read();
    if (!keptMean_)
        return;
    cmn_live_set(ps_get_feat(decoder)->cmn_struct, keptMean_->data());
    markMeanMeasured();
}

void PocketSphinxSharedDecoder::keepMeasuredMean()
{
    if (!meanFile_ || !decoder_ || !hasMeasuredMean())
        return;
    PocketSphinxMeanFile::Mean mean{};
    cmn_live_get(ps_get_feat(decoder_)->cmn_struct, mean.data());
    // The file's precision: a change below it is no change.
    const auto written = PocketSphinxMeanFile::parse(PocketSphinxMeanFile::format(mean));
    if (!written || written == keptMean_)
        return;
    makePrivateDirectory(QFileInfo(*meanFile_).path());
    if (PocketSphinxMeanFile(*meanFile_).write(*written))
        keptMean_ = written;
}

void PocketSphinxSharedDecoder::giveBack(ps_decoder_t* decoder)
{
    if (!decoder)
        return;
    {
        std::lock_guard lock(mutex_);
        lent_ = false;
    }
    changed_.notify_all();
}

std::optional<double> PocketSphinxSharedDecoder::lastFailureTime() const
{
    std::lock_guard lock(mutex_);
    return failedAt_;
}

int PocketSphinxSharedDecoder::loadCount() const
{
    std::lock_guard lock(mutex_);
    return loads_;
}

} // namespace platform
