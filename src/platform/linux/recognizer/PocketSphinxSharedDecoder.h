#pragma once

#include "platform/linux/recognizer/PocketSphinxMeanFile.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

struct ps_decoder_s;

namespace platform {

// The one decoder of a model. A decoder holds about 90 MB and takes a while to load, so each
// recogniser loads exactly one, once, whoever asks first (the warm-up or the first task), and
// lends it to one task at a time: a PocketSphinx decoder is not thread-safe and holds one
// utterance at a time. A task that finds it lent out (a cancelled segment winding down as the
// next one starts) waits for it. load() and borrow() may load the model and are meant for
// worker threads.
class PocketSphinxSharedDecoder {
public:
    enum class Outcome { lent, busy, failed };
    struct Loan {
        Outcome outcome;
        ps_decoder_s* decoder = nullptr; // set when lent
    };

    // `meanFile`: where the mean measured from the microphone is kept across launches (none:
    // measured again at each load).
    explicit PocketSphinxSharedDecoder(PocketSphinxModel model, std::optional<QString> meanFile = std::nullopt);
    ~PocketSphinxSharedDecoder();
    PocketSphinxSharedDecoder(const PocketSphinxSharedDecoder&) = delete;
    PocketSphinxSharedDecoder& operator=(const PocketSphinxSharedDecoder&) = delete;

    // Loads the decoder unless it is loaded already, waiting for a load in flight; true when
    // it is loaded.
    bool load();
    // The decoder, loading it first when nobody has; busy when it stays lent out or another
    // thread's load is still running after `patience`; failed when the model cannot be loaded.
    Loan borrow(std::chrono::milliseconds patience);
    // Returns the lent decoder, which must not be inside an utterance.
    void giveBack(ps_decoder_s* decoder);

    // Whether an utterance has measured the decoder's cepstral mean from this microphone
    // (PocketSphinxUtterance); only the borrower asks or sets it.
    bool hasMeasuredMean() const { return meanMeasured_.load(); }
    void markMeanMeasured() { meanMeasured_.store(true); }
    // Keeps the measured mean in the mean file when it changed since it was last kept. For the
    // borrower, after an utterance ended.
    void keepMeasuredMean();

    // The main queue's time of the latest failed load, when the latest load failed.
    std::optional<double> lastFailureTime() const;
    // How many times a decoder was made (tests, measurements).
    int loadCount() const;

    const PocketSphinxModel& model() const { return model_; }

private:
    // Called with the lock held and loading_ set; releases the lock while the model loads.
    bool loadLocked(std::unique_lock<std::mutex>& lock);

    void restoreKeptMean(ps_decoder_s* decoder);

    const PocketSphinxModel model_;
    const std::optional<QString> meanFile_;
    std::optional<PocketSphinxMeanFile::Mean> keptMean_; // as last read or written; the borrower's
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ps_decoder_s* decoder_ = nullptr;
    bool loading_ = false;
    bool lent_ = false;
    int loads_ = 0;
    std::optional<double> failedAt_;
    std::atomic<bool> meanMeasured_{false};
};

} // namespace platform
