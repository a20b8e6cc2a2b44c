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
// worked through the audio it was handed: a dictation begun while the model still loads, or
// decoded on a busy machine, leaves a backlog, and no time limit may cut off words of audio not
// yet decoded. So the stop waits as long as the recogniser keeps reporting (it does after every
// half second of audio it works through); one that goes quiet for more than 8 s is given up on,
// and one that reports without ever finishing is bounded by the length of the recording.
// Create it with std::make_shared: it keeps itself alive until its text is delivered.
class AppleSpeechTranscriptionEngine : public TranscriptionEngine,
                                       public std::enable_shared_from_this<AppleSpeechTranscriptionEngine> {
public:
    static constexpr double watchdogStallTimeout = 8.0;
    static constexpr int maxStallsBeforeGivingUp = 2;
    // How long the stop waits for the final result once the recogniser has caught up.
    static constexpr double stopTimeout = 0.3;
    // The longest the stop waits for a recogniser that is behind but keeps reporting: this
    // much, plus `catchUpPerRecordedSecond` for every second of audio handed to it (a decoder
    // starved of CPU on a loaded machine runs several times slower than the audio).
    static constexpr double minCatchUpWait = 15.0;
    static constexpr double catchUpPerRecordedSecond = 4.0;

    AppleSpeechTranscriptionEngine();
    ~AppleSpeechTranscriptionEngine() override;

    void start(const QLocale& locale) override;
    void append(const AudioBuffer& buffer) override;
    void microphoneStopped() override;
    void stop(std::function<void(const QString&)> completion) override;
    bool isCatchingUp() const override { return awaitingCatchUp_; }

    // Seconds of audio handed to the recogniser so far (any thread).
    double recordedSeconds() const;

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
    void handleResult(const std::shared_ptr<Request>& request,
                      const std::optional<platform::SpeechRecognitionResult>& result,
                      const std::optional<platform::SpeechRecognitionError>& error);
    void invalidateWatchdog();

    std::shared_ptr<platform::SpeechRecognizer> speechRecognizer_;
    // Read by the audio thread in append(); replaced by the main thread at each new segment.
    std::atomic<std::shared_ptr<Request>> recognitionRequest_;
    std::shared_ptr<platform::SpeechRecognitionTask> recognitionTask_;
    bool isRunning_ = false;
    bool stopRequested_ = false;
    // The microphone has stopped; the current segment's audio is complete.
    bool audioEnded_ = false;
    // After the audio ended: the current segment's final result (or error) has come.
    bool lastSegmentFinished_ = false;
    QStringList finalizedSegments_;
    QString currentSegmentText_;
    double lastResultAt_;
    std::shared_ptr<platform::RepeatingTimer> watchdogTimer_;
    bool hasReceivedAnyResult_ = false;
    int consecutiveStallsWithNoResult_ = 0;
    std::optional<QString> gaveUpMessage_;
    std::function<void()> pendingStopCompletion_;
    // The stop's time-out; while the recogniser catches up, the bound on that wait.
    std::shared_ptr<platform::WorkItem> stopTimeoutWork_;
    // The stop waits for the recogniser to work through its backlog before the time-out runs.
    bool awaitingCatchUp_ = false;
    double stopRequestedAt_ = 0;
    std::optional<QString> startFailureMessage_;
    // Frames appended, in hundredths of a millisecond of audio, written on the audio thread.
    std::atomic<qint64> recordedCentimillis_{0};
};
