#pragma once

#include "platform/SpeechRecognizer.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include <atomic>
#include <memory>

namespace platform {

class PocketSphinxDecoderPool;

// The recogniser for one installed PocketSphinx model. Creating it is quick: the model itself
// loads on a background thread right away, so the first dictation finds it ready.
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    explicit PocketSphinxRecognizer(PocketSphinxModel model);

    QString localeIdentifier() const override;
    // False for a short while after the model failed to load, so a broken model is retried at
    // a calm pace instead of at every new segment.
    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> makeRequest(bool shouldReportPartialResults) override;
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override;

private:
    std::shared_ptr<PocketSphinxDecoderPool> pool_;
    QString localeIdentifier_;
};

} // namespace platform
