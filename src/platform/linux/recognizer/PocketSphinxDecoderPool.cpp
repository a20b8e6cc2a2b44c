#include "platform/linux/recognizer/PocketSphinxDecoderPool.h"

#include "platform/MainQueue.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace platform {

namespace {

// Enough for one segment running and one being cancelled; more would only hold memory.
constexpr size_t kMaxIdleDecoders = 2;

void silenceLibraryLogging()
{
    // PocketSphinx logs every load and utterance to stderr; this application prints nothing
    // but its own diagnostic lines. The logging switch is process-wide and not thread-safe, so
    // it is flipped once before the first decoder is made.
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

} // namespace

PocketSphinxDecoderPool::PocketSphinxDecoderPool(PocketSphinxModel model) : model_(std::move(model)) {}

PocketSphinxDecoderPool::~PocketSphinxDecoderPool()
{
    for (ps_decoder_t* decoder : idle_)
        ps_free(decoder);
}

ps_decoder_t* PocketSphinxDecoderPool::load()
{
    silenceLibraryLogging();
    const QByteArray hmm = model_.acousticModelDir.toLocal8Bit();
    const QByteArray lm = model_.languageModelPath.toLocal8Bit();
    const QByteArray dict = model_.dictionaryPath.toLocal8Bit();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-samprate", "16000", nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    return decoder;
}

ps_decoder_t* PocketSphinxDecoderPool::acquire()
{
    {
        std::unique_lock lock(mutex_);
        // A preload in flight is further along than a fresh load would be.
        loaded_.wait(lock, [&] { return !idle_.empty() || preloading_ == 0; });
        if (!idle_.empty()) {
            ps_decoder_t* decoder = idle_.back();
            idle_.pop_back();
            return decoder;
        }
    }
    ps_decoder_t* decoder = load();
    noteLoad(decoder != nullptr);
    return decoder;
}

void PocketSphinxDecoderPool::release(ps_decoder_t* decoder)
{
    if (!decoder)
        return;
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdleDecoders) {
            idle_.push_back(decoder);
            decoder = nullptr;
        }
    }
    if (decoder)
        ps_free(decoder);
    loaded_.notify_all();
}

void PocketSphinxDecoderPool::preload()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty() || preloading_ > 0)
            return;
        ++preloading_;
    }
    ps_decoder_t* decoder = load();
    {
        std::lock_guard lock(mutex_);
        --preloading_;
        if (decoder)
            idle_.push_back(decoder);
    }
    noteLoad(decoder != nullptr);
    loaded_.notify_all();
}

void PocketSphinxDecoderPool::noteLoad(bool succeeded)
{
    MainQueue* queue = ServiceSlot<MainQueue>::tryGet();
    const std::optional<double> failedAt = succeeded || !queue ? std::nullopt : std::optional<double>(queue->now());
    std::lock_guard lock(mutex_);
    failedAt_ = failedAt;
}

std::optional<double> PocketSphinxDecoderPool::lastFailureTime() const
{
    std::lock_guard lock(mutex_);
    return failedAt_;
}

} // namespace platform
