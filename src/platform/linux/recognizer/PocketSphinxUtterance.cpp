#include "platform/linux/recognizer/PocketSphinxUtterance.h"

#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"

#include <pocketsphinx.h>

#include <algorithm>

namespace platform {

namespace {
constexpr size_t kSamplesPerPiece = 800;
}

PocketSphinxUtterance::PocketSphinxUtterance(PocketSphinxSharedDecoder& shared, ps_decoder_s* decoder)
    : shared_(shared), decoder_(decoder)
{
}

PocketSphinxUtterance::~PocketSphinxUtterance()
{
    if (inUtterance_)
        ps_end_utt(decoder_);
    shared_.giveBack(decoder_);
}

bool PocketSphinxUtterance::begin()
{
    measuring_ = !shared_.hasMeasuredMean();
    kept_.clear();
    speechSamples_ = 0;
    return inUtterance_ = ps_start_utt(decoder_) >= 0;
}

bool PocketSphinxUtterance::process(const int16_t* samples, size_t count)
{
    if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0)
        return false;
    if (!measuring_)
        return true;
    kept_.insert(kept_.end(), samples, samples + count);
    if (ps_get_in_speech(decoder_))
        speechSamples_ += count;
    return speechSamples_ < speechForMeasuring || measureAndDecodeAgain();
}

bool PocketSphinxUtterance::inSpeech() const
{
    return ps_get_in_speech(decoder_) != 0;
}

const char* PocketSphinxUtterance::end()
{
    // An utterance without speech measures nothing: the mean stays the model's.
    if (measuring_ && speechSamples_ > 0 && !measureAndDecodeAgain() && !inUtterance_)
        return nullptr;
    inUtterance_ = false;
    measuring_ = false;
    ps_end_utt(decoder_);
    return ps_get_hyp(decoder_, nullptr);
}

const char* PocketSphinxUtterance::hypothesis() const
{
    return ps_get_hyp(decoder_, nullptr);
}

bool PocketSphinxUtterance::measureAndDecodeAgain()
{
    measuring_ = false;
    // Ending the utterance measures the mean from its speech; its text is thrown away.
    ps_end_utt(decoder_);
    shared_.markMeanMeasured();
    std::vector<int16_t> audio;
    audio.swap(kept_);
    if (!(inUtterance_ = ps_start_utt(decoder_) >= 0))
        return false;
    for (size_t at = 0; at < audio.size(); at += kSamplesPerPiece) {
        const size_t count = std::min(kSamplesPerPiece, audio.size() - at);
        if (ps_process_raw(decoder_, audio.data() + at, count, FALSE, FALSE) < 0)
            return false;
    }
    return true;
}

} // namespace platform
