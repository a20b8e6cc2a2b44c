#include "platform/linux/recognizer/PocketSphinxUtterance.h"

#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cctype>

namespace platform {

namespace {
constexpr size_t kSamplesPerPiece = 800;

bool hasWords(const char* hypothesis)
{
    for (const char* c = hypothesis; c && *c; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c)))
            return true;
    return false;
}
} // namespace

// The decoder's whole mean state (the mean and the sums it is updated from), so an utterance
// can be undone from it exactly.
struct PocketSphinxUtterance::MeanState {
    std::vector<float> mean, sum;
    int frames = 0;

    static MeanState of(ps_decoder_s* decoder)
    {
        const cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
        const auto length = static_cast<size_t>(cmn->veclen);
        return {std::vector<float>(cmn->cmn_mean, cmn->cmn_mean + length), std::vector<float>(cmn->sum, cmn->sum + length),
                cmn->nframe};
    }
    void restore(ps_decoder_s* decoder) const
    {
        cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
        std::copy(mean.begin(), mean.end(), cmn->cmn_mean);
        std::copy(sum.begin(), sum.end(), cmn->sum);
        cmn->nframe = frames;
    }
};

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
    if (measuring_)
        before_ = std::make_unique<MeanState>(MeanState::of(decoder_));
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
    if (speechSamples_ < speechForMeasuring)
        return true;
    measureFromWordsSoFar();
    // Decoded again from its start: against the measured mean, or (no words yet) to go on
    // measuring over what follows.
    return decodeKeptAudioAgain();
}

bool PocketSphinxUtterance::inSpeech() const { return ps_get_in_speech(decoder_) != 0; }

const char* PocketSphinxUtterance::end()
{
    // An utterance without speech measures nothing: the mean stays as it was.
    if (measuring_ && speechSamples_ > 0) {
        const char* words = measureFromWordsSoFar();
        if (measuring_) // nothing said: nothing to decode again
            return words;
        if (!decodeKeptAudioAgain())
            return inUtterance_ ? finish() : nullptr;
    }
    return finish();
}

const char* PocketSphinxUtterance::hypothesis() const { return ps_get_hyp(decoder_, nullptr); }

const char* PocketSphinxUtterance::finish()
{
    inUtterance_ = false;
    ps_end_utt(decoder_);
    return ps_get_hyp(decoder_, nullptr);
}

const char* PocketSphinxUtterance::measureFromWordsSoFar()
{
    // Ending the utterance measures the mean from the frames the decoder took for speech. When
    // they held no words (noise, or the start of a fresh decoder taking silence for speech)
    // they would set a mean that spoils what follows: the mean is put back as it was.
    const char* words = finish();
    if (hasWords(words)) {
        measuring_ = false;
        shared_.markMeanMeasured();
    } else {
        before_->restore(decoder_);
        speechSamples_ = 0;
    }
    return words;
}

bool PocketSphinxUtterance::decodeKeptAudioAgain()
{
    std::vector<int16_t> audio;
    if (measuring_)
        audio = kept_; // still kept: the measure is still to come
    else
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
