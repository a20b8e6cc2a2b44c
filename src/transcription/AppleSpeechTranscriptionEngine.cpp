#include "transcription/AppleSpeechTranscriptionEngine.h"

#include <QMap>

#include <algorithm>

#include <mutex>

namespace {

// Recognisers are made once per locale identifier for the life of the process.
struct RecognizerCache {
    std::mutex recognizerCacheLock;
    QMap<QString, std::shared_ptr<platform::SpeechRecognizer>> recognizerCache;
};

RecognizerCache& cache()
{
    // Lives as long as the process and is never torn down: recognisers own decoders and worker
    // threads, which must not be ended by whichever exit-time destructor happens to run last.
    static RecognizerCache* instance = new RecognizerCache;
    return *instance;
}

// No setting mends a recogniser that stopped answering: the message says what helps.
const QString kGaveUpMessage = QStringLiteral(
    "⚠️ The built-in speech recognizer isn't responding. Try again in a moment — if it keeps happening, quit and "
    "reopen vantu dictate.");

QString unavailableMessage(const QString& localeIdentifier)
{
    return QStringLiteral("⚠️ The built-in speech recognizer isn't available right now for ") + localeIdentifier
           + QStringLiteral(". This is usually temporary — try again in a moment.");
}

} // namespace

AppleSpeechTranscriptionEngine::AppleSpeechTranscriptionEngine() : lastResultAt_(platform::mainQueue().now()) {}

AppleSpeechTranscriptionEngine::~AppleSpeechTranscriptionEngine()
{
    invalidateWatchdog();
    if (stopTimeoutWork_)
        stopTimeoutWork_->cancel();
    if (recognitionTask_)
        recognitionTask_->cancel();
}

QString AppleSpeechTranscriptionEngine::localeIdentifier(const QLocale& locale)
{
    QString name = locale.name();
    name.replace(u'_', u'-');
    return name;
}

std::shared_ptr<platform::SpeechRecognizer> AppleSpeechTranscriptionEngine::recognizer(const QLocale& locale)
{
    const QString identifier = localeIdentifier(locale);
    RecognizerCache& c = cache();
    {
        std::lock_guard lock(c.recognizerCacheLock);
        if (auto found = c.recognizerCache.value(identifier))
            return found;
    }
    // Made outside the lock: creation may be slow, and two callers racing here each make one
    // and the first stored wins.
    auto& factory = platform::speechRecognizerFactory();
    std::shared_ptr<platform::SpeechRecognizer> made = factory.recognizerForLocale(identifier);
    if (!made)
        made = factory.defaultRecognizer();
    if (!made)
        return nullptr;
    std::lock_guard lock(c.recognizerCacheLock);
    if (auto stored = c.recognizerCache.value(identifier))
        return stored;
    c.recognizerCache.insert(identifier, made);
    return made;
}

void AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting()
{
    RecognizerCache& c = cache();
    std::lock_guard lock(c.recognizerCacheLock);
    c.recognizerCache.clear();
}

void AppleSpeechTranscriptionEngine::start(const QLocale& locale)
{
    if (isRunning_)
        return;
    startFailureMessage_.reset();
    speechRecognizer_ = recognizer(locale);
    if (speechRecognizer_ && speechRecognizer_->isAvailable()) {
        stopRequested_ = false;
        audioEnded_ = false;
        lastSegmentFinished_ = false;
        finalizedSegments_.clear();
        currentSegmentText_.clear();
        hasReceivedAnyResult_ = false;
        consecutiveStallsWithNoResult_ = 0;
        gaveUpMessage_.reset();
        isRunning_ = true;
        beginSegment();
        startWatchdog();
    } else {
        startFailureMessage_ = unavailableMessage(localeIdentifier(locale));
    }
}

void AppleSpeechTranscriptionEngine::append(const AudioBuffer& buffer)
{
    // Buffers before a start, after a stop or after a failed start have no request and are
    // dropped.
    if (std::shared_ptr<Request> request = recognitionRequest_.load(std::memory_order_acquire)) {
        request->appendAudio(buffer);
        if (buffer.sampleRate > 0)
            recordedCentimillis_.fetch_add(qint64(buffer.frameCount * 100000.0 / buffer.sampleRate),
                                           std::memory_order_relaxed);
    }
}

double AppleSpeechTranscriptionEngine::recordedSeconds() const
{
    return double(recordedCentimillis_.load(std::memory_order_relaxed)) / 100000.0;
}

void AppleSpeechTranscriptionEngine::microphoneStopped()
{
    if (!isRunning_ || stopRequested_ || audioEnded_)
        return;
    // No audio comes any more, so no segment is begun or restarted from here on.
    audioEnded_ = true;
    invalidateWatchdog();
    if (std::shared_ptr<Request> request = recognitionRequest_.load(std::memory_order_acquire))
        request->endAudio();
    else
        lastSegmentFinished_ = true;
}

void AppleSpeechTranscriptionEngine::beginSegment()
{
    if (!isRunning_ || stopRequested_ || audioEnded_ || !speechRecognizer_ || !speechRecognizer_->isAvailable())
        return;
    commitCurrentSegment();
    if (recognitionTask_)
        recognitionTask_->cancel();
    lastResultAt_ = platform::mainQueue().now();

    std::shared_ptr<Request> request = speechRecognizer_->makeRequest(true);
    recognitionRequest_.store(request, std::memory_order_release);
    currentSegmentText_.clear();

    std::weak_ptr<AppleSpeechTranscriptionEngine> weak = weak_from_this();
    recognitionTask_ = speechRecognizer_->recognitionTask(
        request, [weak, request](const std::optional<platform::SpeechRecognitionResult>& result,
                                 const std::optional<platform::SpeechRecognitionError>& error) {
            if (auto self = weak.lock())
                self->handleResult(request, result, error);
        });
}

void AppleSpeechTranscriptionEngine::handleResult(const std::shared_ptr<Request>& request,
                                                  const std::optional<platform::SpeechRecognitionResult>& result,
                                                  const std::optional<platform::SpeechRecognitionError>& error)
{
    if (recognitionRequest_.load(std::memory_order_acquire) != request)
        return; // a superseded segment
    if (result) {
        currentSegmentText_ = result->formattedString;
        lastResultAt_ = platform::mainQueue().now();
        hasReceivedAnyResult_ = true;
        consecutiveStallsWithNoResult_ = 0;
    }
    if (!error && (!result || !result->isFinal)) {
        if (result && awaitingCatchUp_)
            armCatchUpBound(); // still working through its backlog: no stall
        return;                // a partial result
    }
    if (stopRequested_) {
        onMain([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->finishStop();
        });
        return;
    }
    if (audioEnded_) {
        // The last segment is complete; the stop delivers it as soon as it is asked for.
        lastSegmentFinished_ = true;
        return;
    }
    commitCurrentSegment();
    if (isRunning_)
        beginSegment();
}

void AppleSpeechTranscriptionEngine::commitCurrentSegment()
{
    const QString trimmed = currentSegmentText_.trimmed();
    if (!trimmed.isEmpty())
        finalizedSegments_.append(trimmed);
    currentSegmentText_.clear();
}

void AppleSpeechTranscriptionEngine::startWatchdog()
{
    invalidateWatchdog();
    watchdogTimer_ = platform::mainQueue().every(1.0, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->checkForStall();
    });
}

void AppleSpeechTranscriptionEngine::invalidateWatchdog()
{
    if (watchdogTimer_)
        watchdogTimer_->invalidate();
    watchdogTimer_.reset();
}

void AppleSpeechTranscriptionEngine::checkForStall()
{
    if (!isRunning_ || stopRequested_ || audioEnded_)
        return;
    if (platform::mainQueue().now() - lastResultAt_ <= watchdogStallTimeout)
        return;
    if (!hasReceivedAnyResult_) {
        ++consecutiveStallsWithNoResult_;
        if (consecutiveStallsWithNoResult_ >= maxStallsBeforeGivingUp) {
            gaveUpMessage_ = kGaveUpMessage;
            invalidateWatchdog();
            if (recognitionTask_)
                recognitionTask_->cancel();
            return;
        }
    }
    beginSegment();
}

void AppleSpeechTranscriptionEngine::stop(std::function<void(const QString&)> completion)
{
    if (!isRunning_) {
        completion(startFailureMessage_ ? *startFailureMessage_ : fullText());
        return;
    }
    stopRequested_ = true;
    invalidateWatchdog();
    isRunning_ = false;

    // The delivery step holds the engine, so it lives until its text is out even when its
    // owner has let go of it.
    std::shared_ptr<AppleSpeechTranscriptionEngine> self = shared_from_this();
    pendingStopCompletion_ = [this, self, completion = std::move(completion)] {
        commitCurrentSegment();
        completion(gaveUpMessage_ ? *gaveUpMessage_ : fullText());
        if (recognitionTask_)
            recognitionTask_->cancel();
        recognitionTask_.reset();
        recognitionRequest_.store(nullptr, std::memory_order_release);
    };

    if (lastSegmentFinished_) {
        finishStop(); // the final result came while the stop cue played
        return;
    }

    if (std::shared_ptr<Request> request = recognitionRequest_.load(std::memory_order_acquire); request && !audioEnded_)
        request->endAudio();

    // A recogniser given up on has nothing to catch up on; any other may still be decoding
    // audio it already has (its model loading, a backlog), and the time-out waits for that.
    stopRequestedAt_ = platform::mainQueue().now();
    if (gaveUpMessage_ || !recognitionTask_) {
        recognizerCaughtUp();
        return;
    }
    awaitingCatchUp_ = true;
    recognitionTask_->whenCaughtUp([weak = weak_from_this()] {
        if (auto strong = weak.lock())
            strong->recognizerCaughtUp();
    });
    if (awaitingCatchUp_)
        armCatchUpBound();
}

void AppleSpeechTranscriptionEngine::recognizerCaughtUp()
{
    if (!pendingStopCompletion_)
        return;
    awaitingCatchUp_ = false;
    if (stopTimeoutWork_)
        stopTimeoutWork_->cancel();
    stopTimeoutWork_ = platform::mainQueue().after(stopTimeout, [weak = weak_from_this()] {
        if (auto strong = weak.lock())
            strong->finishStop();
    });
}

void AppleSpeechTranscriptionEngine::armCatchUpBound()
{
    // A result is a sign of life: the wait ends after more than the stall time-out without one
    // since the stop, and in any case once even a starved decoder would have got through the
    // whole recording.
    const double now = platform::mainQueue().now();
    const double stallAt = std::max(lastResultAt_, stopRequestedAt_) + watchdogStallTimeout;
    const double longest = minCatchUpWait + catchUpPerRecordedSecond * recordedSeconds();
    const double deadline = std::min(stallAt, stopRequestedAt_ + longest);
    if (stopTimeoutWork_)
        stopTimeoutWork_->cancel();
    stopTimeoutWork_ = platform::mainQueue().after(std::max(deadline - now, 0.0), [weak = weak_from_this()] {
        if (auto strong = weak.lock())
            strong->catchUpBoundReached();
    });
}

void AppleSpeechTranscriptionEngine::catchUpBoundReached()
{
    if (!pendingStopCompletion_ || !awaitingCatchUp_)
        return;
    awaitingCatchUp_ = false;
    // A recogniser that never said anything, during the recording or since, is not responding;
    // an empty text would tell the user nothing was said.
    if (!hasReceivedAnyResult_)
        gaveUpMessage_ = kGaveUpMessage;
    finishStop();
}

void AppleSpeechTranscriptionEngine::finishStop()
{
    if (!pendingStopCompletion_)
        return;
    std::function<void()> delivery = std::move(pendingStopCompletion_);
    pendingStopCompletion_ = nullptr;
    awaitingCatchUp_ = false;
    if (stopTimeoutWork_)
        stopTimeoutWork_->cancel();
    stopTimeoutWork_.reset();
    delivery(); // may release the last hold on this engine: nothing may touch it afterwards
}

QString AppleSpeechTranscriptionEngine::fullText() const
{
    QStringList parts = finalizedSegments_;
    if (!currentSegmentText_.isEmpty())
        parts.append(currentSegmentText_);
    return parts.join(u' ');
}
