/*
 * Maps the selected model to a new engine: the built-in recogniser, or the HTTP engine set to
 * Parakeet or Whisper.
 */
#include "transcription/TranscriptionModelEngine.h"

#include "settings/AppSettings.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "transcription/LocalASRHTTPTranscriptionEngine.h"

std::shared_ptr<TranscriptionEngine> makeTranscriptionEngine(TranscriptionModel model)
{
    switch (model.value()) {
    case TranscriptionModel::appleOnDevice:
        return std::make_shared<AppleSpeechTranscriptionEngine>();
    case TranscriptionModel::parakeetLocal:
        return std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::parakeet, std::nullopt);
    case TranscriptionModel::whisperLocal:
        // The language is read now and fixed in the engine, so changing the setting later affects
        // only engines made afterwards.
        return std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::whisper,
                                                                 AppSettings::selectedLanguage().code());
    }
    return nullptr;
}
