/*
 * Records one dictation to a temporary WAV file, then has the local speech service transcribe it.
 * start() picks the location, append() opens the file on the first buffer and fills it from the
 * audio thread, and stop() takes the writer away and runs the rest as a chain of background and
 * main-thread steps ending in the caller's completion. The location, the writer and the stopped
 * flag are shared between the two threads under one lock. Service failures reach the caller as
 * ordinary text, worded by message().
 */
#include "transcription/LocalASRHTTPTranscriptionEngine.h"

#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "speechservice/ServicePort.h"

#include <QFile>
#include <QUuid>

const QString LocalASRHTTPTranscriptionEngine::requestFailedMessage = QStringLiteral(
    "⚠️ Parakeet/Whisper's helper app returned an error. Switch to Built-in (PocketSphinx) in Settings if this keeps happening.");
const QString LocalASRHTTPTranscriptionEngine::serviceUnavailableMessage = QStringLiteral(
    "⚠️ Couldn't reach Parakeet/Whisper's helper app. Switch to Built-in (PocketSphinx) in Settings, or check "
    "its location under Settings → Advanced.");

const QString LocalASRHTTPTranscriptionEngine::portTakenMessage =
    QStringLiteral("⚠️ Another program is using port ") + QString::number(speechServicePort)
    + QStringLiteral(", which Parakeet/Whisper's helper app needs. Close that program, or switch to Built-in "
                     "(PocketSphinx) in Settings.");
const QString LocalASRHTTPTranscriptionEngine::notSetUpMessage =
    QStringLiteral("⚠️ Parakeet/Whisper's helper app is missing its key file. Quit and reopen vantu dictate to "
                   "repair it, or switch to Built-in (PocketSphinx) in Settings.");

namespace {

// Posts to the main queue if one is registered; otherwise the function is dropped unrun, and in
// stop() the rest of the chain goes with it.
void postToMain(std::function<void()> fn)
{
    if (platform::MainQueue* queue = platform::ServiceSlot<platform::MainQueue>::tryGet())
        queue->post(std::move(fn));
}

} // namespace

LocalASRHTTPTranscriptionEngine::LocalASRHTTPTranscriptionEngine(ModelEngine engine, std::optional<QString> languageCode,
                                                                 LocalASRServiceCalls calls)
    : engine_(engine), languageCode_(std::move(languageCode)), calls_(std::move(calls))
{
}

// Covers an engine dropped without stop(), which would otherwise leave its keep-warm timer
// running.
LocalASRHTTPTranscriptionEngine::~LocalASRHTTPTranscriptionEngine()
{
    if (gpuKeepAwakeTimer_)
        gpuKeepAwakeTimer_->invalidate();
}

// Static, so the completion inside stop() can word an error without keeping the engine alive.
QString LocalASRHTTPTranscriptionEngine::message(ASRError error)
{
    switch (error) {
    case ASRError::serviceUnavailable:
        return serviceUnavailableMessage;
    case ASRError::requestFailed:
        return requestFailedMessage;
    case ASRError::portTaken:
        return portTakenMessage;
    case ASRError::notSetUp:
        return notSetUpMessage;
    }
    // Reached only by a value outside the enumerators above; it reads as a failed request.
    return requestFailedMessage;
}

// Returns a copy made under the lock. It is none before start() and an empty string when there was
// no private folder, so callers must tell the two apart.
std::optional<QString> LocalASRHTTPTranscriptionEngine::fileURL() const
{
    std::lock_guard lock(fileLock_);
    return fileURL_;
}

void LocalASRHTTPTranscriptionEngine::start(const QLocale&)
{
    // The file itself comes with the first buffer. Without a private folder there is nowhere
    // to put it: the location stays empty, no buffer is kept, and the stop reports the
    // service's failure to read it like any unwritable recording.
    const std::optional<QString> folder = platform::privateTemporaryDirectory();
    // The random UUID gives every recording its own name, so two engines never write to the same
    // file.
    const QString location = folder ? *folder + QStringLiteral("/vantu-dictate-")
                                          + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                          + QStringLiteral(".wav")
                                    : QString();
    {
        // The audio thread may already be in append(), so the location and the cleared writer
        // change together under the lock.
        std::lock_guard lock(fileLock_);
        fileURL_ = location;
        audioFile_.reset();
    }
    if (engine_ == ModelEngine::parakeet) {
        // The first ping goes out at once; the timer then adds one every 8 seconds, at about 8, 16
        // and 24 seconds into the recording.
        pingModel();
        // The engine owns the timer, so a strong pointer in its callback would form a cycle and
        // keep both alive. weak_from_this() yields a usable pointer only if a shared_ptr owns the
        // engine.
        std::weak_ptr<LocalASRHTTPTranscriptionEngine> weak = weak_from_this();
        gpuKeepAwakeTimer_ = platform::mainQueue().every(keepWarmInterval, [weak] {
            if (auto self = weak.lock())
                self->pingModel();
        });
    }
}

void LocalASRHTTPTranscriptionEngine::pingModel()
{
    // The outcome is ignored: a failed ping must not disturb the recording, and the user hears of
    // trouble only through the transcription's own result.
    calls_.warmUpModel(engine_, languageCode_, [](bool) {});
}

void LocalASRHTTPTranscriptionEngine::append(const AudioBuffer& buffer)
{
    std::lock_guard lock(fileLock_);
    // Buffers are dropped before start() has set a location, when that location is empty, and once
    // stop() has begun.
    if (!fileURL_ || fileURL_->isEmpty() || stopped_)
        return;
    if (!audioFile_) {
        // Tried again on every buffer until the file opens.
        platform::UploadWavWriterFactory* factory = platform::ServiceSlot<platform::UploadWavWriterFactory>::tryGet();
        if (!factory)
            return;
        QString error;
        audioFile_ = factory->openForWriting(*fileURL_, error);
        if (!audioFile_)
            return;
    }
    // A buffer that fails to convert or write is dropped; the recording goes on.
    audioFile_->append(buffer);
}

void LocalASRHTTPTranscriptionEngine::stop(std::function<void(const QString&)> completion)
{
    // Ends the pings before the recording is handed over, so none is sent while it is being
    // transcribed.
    if (gpuKeepAwakeTimer_) {
        gpuKeepAwakeTimer_->invalidate();
        gpuKeepAwakeTimer_.reset();
    }
    // A shared_ptr, though the writer has one owner at a time, because a lambda capturing a
    // unique_ptr could not be copied, as a std::function requires.
    std::shared_ptr<platform::UploadWavWriter> file;
    std::optional<QString> location;
    {
        // From here on no buffer reaches the file, even one the audio thread is still handing in.
        std::lock_guard lock(fileLock_);
        stopped_ = true;
        // Moving the writer out lets the slow close happen without the lock. Taking the lock also
        // waits for a write in progress, so that buffer is still in the file.
        file = std::move(audioFile_);
        location = fileURL_;
    }
    if (!location) {
        completion(QString()); // never started
        return;
    }
    // The rest holds the location and the caller's completion, not the engine.
    const LocalASRServiceCalls calls = calls_;
    // Four hops follow: close the file in the background, ask the service from the main thread,
    // delete the file in the background, deliver on the main thread. The completion is moved along
    // from step to step.
    platform::runInBackground([file = std::move(file), location = *location, calls, engine = engine_,
                               language = languageCode_, completion = std::move(completion)]() mutable {
        if (file)
            file->close(); // final header sizes, off the main thread
        // Destroys the writer before the next step is posted, so nothing here still holds the file
        // when the service is asked to read it.
        file.reset();
        postToMain([location, calls, engine, language, completion = std::move(completion)]() mutable {
            calls.transcribe(location, engine, language,
                             [location, completion = std::move(completion)](const ASRResult& result) mutable {
                                 // The result is only a reference, so its text is copied for the
                                 // later steps. An error becomes its user-facing sentence here.
                                 const QString delivered = std::holds_alternative<QString>(result)
                                                               ? std::get<QString>(result)
                                                               : message(std::get<ASRError>(result));
                                 // The file may never have been made; a failed removal is fine.
                                 platform::runInBackground([location, delivered, completion = std::move(completion)] {
                                     // Deleting comes before the completion is posted, so the
                                     // removal has been tried by the time the caller gets its
                                     // text.
                                     QFile::remove(location);
                                     postToMain([delivered, completion] { completion(delivered); });
                                 });
                             });
        });
    });
}
