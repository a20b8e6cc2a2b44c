#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct ps_decoder_s;

namespace platform {

class PocketSphinxSharedDecoder;

// The lent decoder, one utterance at a time, given back however the task ends.
//
// A decoder normalises its features by a cepstral mean that starts from the model's value
// and is only measured from this microphone when an utterance ends; the first utterance of a
// fresh decoder, heard against the model's value, often comes out as other words ("i would
// like ah got the breezes" for "i would like some coffee please"). So until the decoder has
// measured the mean, the utterance's audio is kept: once it holds enough speech (or ends
// sooner) the utterance is ended for its mean and decoded again from its start. Frames without
// words (a fresh decoder takes the first moments of silence for speech) measure nothing.
class PocketSphinxUtterance {
public:
    // Speech heard before the mean is measured mid-utterance: 1.5 s, enough to recognise
    // alike from then on, and re-decoded while the user still speaks.
    static constexpr size_t speechForMeasuring = 24000;

    PocketSphinxUtterance(PocketSphinxSharedDecoder& shared, ps_decoder_s* decoder);
    ~PocketSphinxUtterance();
    PocketSphinxUtterance(const PocketSphinxUtterance&) = delete;
    PocketSphinxUtterance& operator=(const PocketSphinxUtterance&) = delete;

    bool begin();
    // Decodes 16 kHz samples; false when the decoder fails.
    bool process(const int16_t* samples, size_t count);
    bool inSpeech() const;
    // Ends the utterance (its final pass) and returns its text, which stays valid until the
    // next call on the decoder.
    const char* end();
    // The text so far.
    const char* hypothesis() const;

    ps_decoder_s* decoder() const { return decoder_; }

private:
    struct MeanState;

    const char* finish();
    // Ends the utterance for its mean; the mean counts as measured when it held words.
    const char* measureFromWordsSoFar();
    bool decodeKeptAudioAgain();

    PocketSphinxSharedDecoder& shared_;
    ps_decoder_s* decoder_;
    bool inUtterance_ = false;
    bool measuring_ = false; // the mean is not measured yet: the utterance's audio is kept
    std::vector<int16_t> kept_;
    size_t speechSamples_ = 0;
    std::unique_ptr<MeanState> before_; // the mean before this utterance, while measuring
};

} // namespace platform
