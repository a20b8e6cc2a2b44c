// The engines behind each model, defined here with the engines themselves.
#include "settings/TranscriptionModel.h"

#include "settings/AppSettings.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "transcription/LocalASRHTTPTranscriptionEngine.h"

std::shared_ptr<TranscriptionEngine> TranscriptionModel::makeEngine() const
{
    switch (value()) {
    case appleOnDevice:
        return std::make_shared<AppleSpeechTranscriptionEngine>();
    case parakeetLocal:
        return std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::parakeet, std::nullopt);
    case whisperLocal:
        return std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::whisper,
                                                                 AppSettings::selectedLanguage().code());
    }
    return nullptr;
}
