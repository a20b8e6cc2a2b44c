// The engines behind each model, defined here with the engines themselves.
#include "settings/TranscriptionModel.h"

#include "transcription/AppleSpeechTranscriptionEngine.h"

std::shared_ptr<TranscriptionEngine> TranscriptionModel::makeEngine() const
{
    switch (value()) {
    case appleOnDevice:
        return std::make_shared<AppleSpeechTranscriptionEngine>();
    case parakeetLocal:
    case whisperLocal:
        // Seam: the local HTTP engine arrives with the speech service; until then the capture
        // engine falls back to the built-in recogniser when no engine comes back.
        return nullptr;
    }
    return nullptr;
}
