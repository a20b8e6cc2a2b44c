#pragma once

#include "platform/MainQueue.h"
#include "platform/SpeechRecognizer.h"
#include "transcription/TranscriptionEngine.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The built-in recogniser's engine. A recognition task may end by itself while the user is
// still talking, so the recording is covered by a chain of tasks, one per segment; the text is
// the finished segments and the current one joined with spaces. A watchdog restarts a segment
// that stalls and gives up when the recogniser never answers. When the microphone stops, the
// current segment's audio is ended at once, so its final result is on the way before the stop
// is asked for. The stop gives the final result 0.3 s, counted from the moment the recogniser has
// worked through the audio it was handed: a dictation begun while the model still loads leaves a
// backlog, and the time-out must not cut the final pass of audio not yet decoded. A recogniser
// that does not catch up is given up on after 8 s without a result, and after 15 s at most.
// Create it with std::make_shared: it keeps itself alive until its text is delivered.
class AppleSpeechTranscriptionEngine : public TranscriptionEngine,
                                       public std::enable_shared_from_this<AppleSpeechTranscriptionEngine> {
public:
    static constexpr double watchdogStallTimeout = 8.0;
    static constexpr int maxStallsBeforeGivingUp = 2;
    // How long the stop waits for the final result once the recogniser has caught up.
    static constexpr double stopTimeout = 0.3;
    // The longest the stop waits for a recogniser that is still behind to catch up.
    static constexpr double maxCatchUpWait = 15.0;

    AppleSpeechTranscriptionEngine();
    ~AppleSpeechTranscriptionEngine() override;

    void start(const QLocale& locale) override;
    void append(const AudioBuffer& buffer) override;
    void microphoneStopped() override;
    void stop(std::function<void(const QString&)> completion) override;

    // The process-wide recogniser of a locale, made on first use and kept for good; the user's
    // default language when the locale has none; none when neither exists. Any thread.
    static std::shared_ptr<platform::SpeechRecognizer> recognizer(const QLocale& locale);
    // "en-US" for a locale.
    static QString localeIdentifier(const QLocale& locale);

    // Tests only: forgets the cached recognisers so each test sees its own recogniser double.
    static void resetRecognizerCacheForTesting();

private:
    using Request = platform::SpeechAudioBufferRecognitionRequest;

    void beginSegment();
    void commitCurrentSegment();
    void startWatchdog();
    void checkForStall();
    void finishStop();
    void recognizerCaughtUp();
    void armCatchUpBound();
    void catchUpBoundReached();
    QString fullText() const;
    void handleResult(const std::shared_ptr<Request>& request, const std::optional<platform::SpeechRecognitionResult>& result,
                      const std::optional<platform::SpeechRecognitionError>& error);
    void invalidateWatchdog();

    std::shared_ptr<platform::SpeechRecognizer> speechRecognizer;
    // Read by the audio thread in append(); replaced by the main thread at each new segment.
    std::atomic<std::shared_ptr<Request>> recognitionRequest;
    std::shared_ptr<platform::SpeechRecognitionTask> recognitionTask;
    bool isRunning = false;
    bool stopRequested = false;
    // The microphone has stopped; the current segment's audio is complete.
    bool audioEnded = false;
    // After the audio ended: the current segment's final result (or error) has come.
    bool lastSegmentFinished = false;
    QStringList finalizedSegments;
    QString currentSegmentText;
    double lastResultAt;
    std::shared_ptr<platform::RepeatingTimer> watchdogTimer;
    bool hasReceivedAnyResult = false;
    int consecutiveStallsWithNoResult = 0;
    std::optional<QString> gaveUpMessage;
    std::function<void()> pendingStopCompletion;
    // The stop's time-out; while the recogniser catches up, the bound on that wait.
    std::shared_ptr<platform::WorkItem> stopTimeoutWork;
    // The stop waits for the recogniser to work through its backlog before the time-out runs.
    bool awaitingCatchUp = false;
    double stopRequestedAt = 0;
    std::optional<QString> startFailureMessage;
};
