#pragma once

#include "platform/MainQueue.h"
#include "platform/UploadWavWriter.h"
#include "transcription/LocalASRServiceCalls.h"
#include "transcription/TranscriptionEngine.h"

#include <memory>
#include <mutex>
#include <optional>

// The engine of the two local models. While the user speaks, every buffer is converted to the
// upload format and written to a temporary WAV file of the user's; at the stop the file is
// closed and sent to the speech service, and deleted once the service has answered, whatever
// the answer. With Parakeet, keep-warm requests at the start and every 8 seconds keep the
// model in use until the recording is handed over.
// Create it with std::make_shared; one engine serves one recording.
class LocalASRHTTPTranscriptionEngine : public TranscriptionEngine,
                                        public std::enable_shared_from_this<LocalASRHTTPTranscriptionEngine> {
public:
    static constexpr double keepWarmInterval = 8.0;
    static const QString requestFailedMessage;
    static const QString serviceUnavailableMessage;
    static const QString portTakenMessage;
    static const QString notSetUpMessage;

    // `languageCode` none for Parakeet.
    LocalASRHTTPTranscriptionEngine(ModelEngine engine, std::optional<QString> languageCode,
                                    LocalASRServiceCalls calls = LocalASRServiceCalls::live());
    ~LocalASRHTTPTranscriptionEngine() override;

    void start(const QLocale& locale) override;
    void append(const AudioBuffer& buffer) override;
    void stop(std::function<void(const QString&)> completion) override;

    ModelEngine engine() const { return engine_; }
    const std::optional<QString>& languageCode() const { return languageCode_; }
    // Where this recording's file lives, once started.
    std::optional<QString> fileURL() const;

    // The words the user sees for a failure of the service.
    static QString message(ASRError error);

private:
    void pingModel();

    const ModelEngine engine_;
    const std::optional<QString> languageCode_;
    const LocalASRServiceCalls calls_;

    // Hands the file over between the audio thread (append) and the main thread (start, stop).
    mutable std::mutex fileLock_;
    std::optional<QString> fileURL_;
    std::unique_ptr<platform::UploadWavWriter> audioFile_;
    bool stopped_ = false;

    std::shared_ptr<platform::RepeatingTimer> gpuKeepAwakeTimer_;
};
