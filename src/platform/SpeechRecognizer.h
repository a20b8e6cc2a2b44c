#pragma once

#include "platform/AudioBuffer.h"
#include "platform/ServiceSlot.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What a recognition task reports: its best transcription so far and whether it is the last.
struct SpeechRecognitionResult {
    QString formattedString;
    bool isFinal = false;
};

struct SpeechRecognitionError {
    QString description;
};

// The audio of one recognition task. appendAudio() is called on the audio thread and must only
// hand the samples over; endAudio() asks the task for its final result.
class SpeechAudioBufferRecognitionRequest {
public:
    virtual ~SpeechAudioBufferRecognitionRequest() = default;
    // Audio in the microphone's native format; copied, so the buffer may go when this returns.
    virtual void appendAudio(const AudioBuffer& buffer) = 0;
    virtual void endAudio() = 0;
};

// A running recognition. After cancel() returns (on the main thread) its handler is not called
// again, except that an implementation may still report one error.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void cancel() = 0;
    // Runs `caughtUp` on the main thread once the task has worked through all the audio handed
    // to it so far, so that at most its final pass is left: at once when it has, later while
    // its model is still loading or a backlog of audio is still being decoded. A task that has
    // ended or was cancelled has nothing left to catch up on. Called on the main thread; a later
    // call replaces the action of an earlier one that has not run yet. A recogniser that never
    // falls behind keeps this default.
    virtual void whenCaughtUp(std::function<void()> caughtUp) { caughtUp(); }
};

// Called on the main thread, possibly many times: partial results, then a final result or an
// error.
using SpeechRecognitionResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>& result,
                                                          const std::optional<SpeechRecognitionError>& error)>;

// A recogniser for one locale. Creation may be slow (models); the operations are quick and
// called on the main thread, except where noted.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual QString localeIdentifier() const = 0;
    // False while the recogniser cannot serve requests.
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Prepares what recognition needs (the model) now, so the first task does not wait for it;
    // blocks, so never on the main thread. True when the recogniser can serve requests.
    virtual bool warmUp() = 0;
    virtual std::shared_ptr<SpeechAudioBufferRecognitionRequest> makeRequest(bool shouldReportPartialResults) = 0;
    // Starts recognising the request's audio; the handler's calls come on the main thread.
    virtual std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                    SpeechRecognitionResultHandler handler) = 0;
};

// Creates recognisers. Safe from any thread; may be slow.
class SpeechRecognizerFactory {
public:
    virtual ~SpeechRecognizerFactory() = default;
    // None when the locale is not supported here.
    virtual std::shared_ptr<SpeechRecognizer> recognizerForLocale(const QString& localeIdentifier) = 0;
    // A recogniser for the user's default language; none when that is not supported either.
    virtual std::shared_ptr<SpeechRecognizer> defaultRecognizer() = 0;
};

inline SpeechRecognizerFactory& speechRecognizerFactory() { return ServiceSlot<SpeechRecognizerFactory>::get(); }
inline void installSpeechRecognizerFactory(SpeechRecognizerFactory* factory)
{
    ServiceSlot<SpeechRecognizerFactory>::set(factory);
}

} // namespace platform
