#pragma once

#include "platform/SpeechRecognizer.h"
#include <memory>

namespace platform {

class PocketSphinxSharedDecoder;
class PocketSphinxWorkers;

// The recogniser for one installed PocketSphinx model. Creating it is quick; its one decoder
// loads at the warm-up or, failing that, for the first task, and then serves every task.
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    // `decoder` is the model's one decoder, shared by every recogniser of the model.
    PocketSphinxRecognizer(std::shared_ptr<PocketSphinxSharedDecoder> decoder,
                           std::shared_ptr<PocketSphinxWorkers> workers);

    QString localeIdentifier() const override;
    // False for a short while after the model failed to load, so a broken model is retried at
    // a calm pace instead of at every new segment.
    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return true; }
    // Loads the model's decoder now (blocking), unless it is loaded already.
    bool warmUp() override;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> makeRequest(bool shouldReportPartialResults) override;
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override;

    // How many decoders this recogniser has made (tests, measurements).
    int decodersLoaded() const;

private:
    std::shared_ptr<PocketSphinxSharedDecoder> decoder_;
    std::shared_ptr<PocketSphinxWorkers> workers_;
    QString localeIdentifier_;
};

} // namespace platform
