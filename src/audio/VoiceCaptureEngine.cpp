/*
 * Carries a recording from the microphone to its text. start() chooses an engine, gives the audio
 * input a tap that feeds this engine and a meter, and starts the timers that publish level and
 * seconds. stopCapture() ends the microphone and the timers; stop() does the same, then asks the
 * engine for its text and delivers it as a CaptureResult. Late callbacks first check that this
 * object still lives, and a loss report also checks that its recording is still the current one.
 */
#include "audio/VoiceCaptureEngine.h"

#include "audio/InputLevelMeter.h"
#include "platform/AudioInput.h"
#include "platform/CapturePermissions.h"
#include "settings/AppSettings.h"
#include "speechservice/LocalModelStore.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "transcription/TranscriptionModelEngine.h"
#include "transcription/TranscriptionReadiness.h"

#include <QPointer>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

void writeLogLine(const QString& message)
{
    const QByteArray line = (QStringLiteral("VoiceCaptureEngine: ") + message + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

VoiceCaptureEngine::EngineFactory VoiceCaptureEngine::EngineFactory::standard()
{
    return {[](TranscriptionModel model) { return makeTranscriptionEngine(model); },
            []() -> std::shared_ptr<TranscriptionEngine> { return std::make_shared<AppleSpeechTranscriptionEngine>(); }};
}

VoiceCaptureEngine::VoiceCaptureEngine(QObject* parent) : VoiceCaptureEngine(EngineFactory::standard(), parent) {}

VoiceCaptureEngine::VoiceCaptureEngine(EngineFactory factory, QObject* parent)
    : VoiceCapture(parent), factory_(std::move(factory))
{
}

VoiceCaptureEngine::~VoiceCaptureEngine()
{
    // The tap and the loss handler test this token on the audio thread, so it goes before the rest
    // is torn down.
    alive_.reset();
    if (openAheadExpiry_)
        openAheadExpiry_->cancel();
    if (isRunning_ || openAheadExpiry_)
        platform::audioInput().stop();
}

void VoiceCaptureEngine::prepareMicrophone()
{
    if (isRunning_)
        return;
    if (!platform::audioInput().openAhead())
        return; // the start tries again and says why it fails
    // A repeated call starts the waiting time afresh; the earlier timer would close the microphone
    // too soon.
    if (openAheadExpiry_)
        openAheadExpiry_->cancel();
    QPointer<VoiceCaptureEngine> self(this);
    openAheadExpiry_ = platform::mainQueue().after(openAheadLifetime, [self] {
        if (self)
            self->closeMicrophoneOpenedAhead();
    });
}

void VoiceCaptureEngine::closeMicrophoneOpenedAhead()
{
    openAheadExpiry_.reset();
    if (!isRunning_)
        platform::audioInput().stop(); // nothing heard meanwhile is kept
}

namespace {

// Buffers that reach the tap before the recording's engine has started (a microphone opened
// ahead hands over what it heard at once) are held and passed on, in order, with the first
// buffer after the start. Only the thread that calls the tap touches `held`.
class EarlyAudio {
public:
    // Room for the pre-roll of a 48 kHz stereo microphone and a little more.
    static constexpr size_t reservedValues = 1 << 17;

    // Reserved before the audio thread needs it: 131072 values hold about 1.37 s of 48 kHz stereo
    // without growing held_.
    EarlyAudio() { held_.reserve(reservedValues); }

    // Pairs with the acquire in add(): a tap that sees the flag set also sees everything the
    // engine's start wrote before it.
    void engineStarted() { started_.store(true, std::memory_order_release); }

    void add(const AudioBuffer& buffer, TranscriptionEngine& engine)
    {
        if (!started_.load(std::memory_order_acquire)) {
            // Counts values, not frames: 480 stereo frames are 960 values. They are copied because
            // the buffer only points at its samples.
            const size_t values = static_cast<size_t>(buffer.frameCount) * static_cast<size_t>(buffer.channelCount);
            held_.insert(held_.end(), buffer.samples, buffer.samples + values);
            shapes_.push_back({buffer.frameCount, buffer.channelCount, buffer.sampleRate});
            return;
        }
        if (!shapes_.empty()) {
            size_t at = 0;
            // Each held buffer is replayed with its own shape and before the current one, so the
            // engine hears the audio in the order it came.
            for (const Shape& shape : shapes_) {
                engine.append(AudioBuffer{held_.data() + at, shape.frames, shape.channels, shape.sampleRate});
                at += static_cast<size_t>(shape.frames) * static_cast<size_t>(shape.channels);
            }
            shapes_.clear();
            held_.clear();
        }
        engine.append(buffer);
    }

private:
    struct Shape {
        int frames;
        int channels;
        double sampleRate;
    };
    std::atomic<bool> started_{false};
    std::vector<float> held_;
    std::vector<Shape> shapes_;
};

} // namespace

TranscriptionModel VoiceCaptureEngine::modelForRecording(TranscriptionModel selected, bool bothLocalModelsOnDisk,
                                                         std::optional<TranscriptionModel> readyModel, bool isReady)
{
    if (selected == TranscriptionModel::appleOnDevice)
        return selected;
    // Only a report about the selected model counts. With both models on disk, no ready model yet
    // still gives the selected one; the selected one reported as not ready gives Apple On-Device.
    const bool givenUp = readyModel == selected && !isReady;
    return bothLocalModelsOnDisk && !givenUp ? selected : TranscriptionModel::appleOnDevice;
}

TranscriptionModel VoiceCaptureEngine::chooseModel() const
{
    const TranscriptionModel selected = AppSettings::transcriptionModel();
    if (selected == TranscriptionModel::appleOnDevice)
        return selected;
    const bool bothOnDisk = LocalModelStore::bothModelsDownloaded();
    const TranscriptionReadiness& readiness = TranscriptionReadiness::shared();
    const TranscriptionModel used = modelForRecording(selected, bothOnDisk, readiness.readyModel(), readiness.isReady());
    if (used != selected) // for this recording only; the setting stays
        writeLogLine(selected.rawValue() + QStringLiteral(" is unreachable — using Apple On-Device for this recording"));
    return used;
}

bool VoiceCaptureEngine::start()
{
    if (isRunning_)
        return true;
    setElapsedSeconds(0);

    const TranscriptionModel model = chooseModel();
    auto engine = factory_.makeEngine(model);
    recordingSource_ =
        model == TranscriptionModel::appleOnDevice ? TranscriptSource::builtInRecognizer : TranscriptSource::localModel;
    // The source changes together with the engine, because it decides which text rules the
    // transcript gets.
    if (!engine) {
        engine = factory_.makePlatformEngine();
        recordingSource_ = TranscriptSource::builtInRecognizer;
    }
    transcriptionEngine_ = engine;

    // The tap runs on the audio thread: it feeds the engine attached for this recording and
    // smooths the level into this recording's meter, which the main thread reads on a timer.
    auto meter = std::make_shared<InputLevelMeter>();
    auto early = std::make_shared<EarlyAudio>();
    std::weak_ptr<char> alive = alive_;
    // The tap holds this recording's engine, meter and early audio itself instead of reading
    // members, so a late buffer can't reach the next recording's engine.
    auto tap = [alive, meter, engine, early](const AudioBuffer& buffer) {
        if (alive.expired())
            return;
        if (engine)
            early->add(buffer, *engine);
        meter->add(buffer);
    };
    // The loss is heard on the audio thread and told on the main thread, to this recording only.
    const int recording = ++recording_;
    QPointer<VoiceCaptureEngine> self(this);
    auto lost = [alive, self, recording](platform::AudioInputLoss loss) {
        if (alive.expired())
            return;
        onMain([alive, self, recording, loss] {
            // Checked again on the main thread, since things may have changed on the way: a loss
            // from recording 3 is dropped once recording_ is 4.
            if (!alive.expired() && self && self->isRunning_ && self->recording_ == recording)
                emit self->microphoneLost(loss);
        });
    };

    // The recording takes over a microphone opened ahead, so its closing time no longer applies.
    if (openAheadExpiry_) {
        openAheadExpiry_->cancel();
        openAheadExpiry_.reset();
    }
    platform::AudioInputError error;
    if (!platform::audioInput().start(std::move(tap), std::move(lost), error)) {
        writeLogLine(QStringLiteral("failed to start engine: ") + error.description);
        startFailure_ = error.cause;
        // Also closes a microphone that was opened ahead, as its expiry timer was cancelled above.
        platform::audioInput().stop();
        transcriptionEngine_.reset();
        return false;
    }

    isRunning_ = true;
    // The microphone already runs here, so buffers may arrive while the engine starts. They are
    // held until engineStarted(), which must come after the engine's start or the engine would be
    // fed too early.
    transcriptionEngine_->start(AppSettings::transcriptionLocale());
    early->engineStarted();
    startElapsedTimer();
    startLevelTimer(std::move(meter));
    TranscriptionReadiness::shared().beginWarmingIfNeeded();
    return true;
}

void VoiceCaptureEngine::startLevelTimer(std::shared_ptr<const InputLevelMeter> meter)
{
    if (levelTimer_)
        levelTimer_->invalidate();
    QPointer<VoiceCaptureEngine> self(this);
    // The timer keeps this recording's own meter, so it can't show the level of another recording.
    levelTimer_ = platform::mainQueue().every(levelPublishInterval, [self, meter] {
        if (self && self->isRunning_)
            self->setLevel(meter->read());
    });
}

void VoiceCaptureEngine::startElapsedTimer()
{
    // Two timers running together would count two seconds for each one that passes.
    if (elapsedTimer_)
        elapsedTimer_->invalidate();
    QPointer<VoiceCaptureEngine> self(this);
    elapsedTimer_ = platform::mainQueue().every(1.0, [self] {
        if (self)
            self->setElapsedSeconds(self->elapsedSeconds_ + 1);
    });
}

void VoiceCaptureEngine::stopCapture()
{
    // stop() calls this even when the session has stopped the capture already; the second call
    // does nothing, so the engine is told only once that the microphone stopped.
    if (!isRunning_)
        return;
    if (elapsedTimer_) {
        elapsedTimer_->invalidate();
        elapsedTimer_.reset();
    }
    if (levelTimer_) {
        levelTimer_->invalidate();
        levelTimer_.reset();
    }
    platform::audioInput().stop();
    isRunning_ = false;
    setLevel(0); // the next recording's meter starts from 0
    // The engine may begin its last pass now, while the stop cue plays.
    if (transcriptionEngine_)
        transcriptionEngine_->microphoneStopped();
}

void VoiceCaptureEngine::stop(std::function<void(const CaptureResult&)> completion)
{
    // Comes before the engine is moved out below, because stopCapture() still needs it in the
    // member.
    stopCapture();
    // With the member empty, a second stop() answers "nothing" at once instead of asking the same
    // engine twice.
    auto engine = std::move(transcriptionEngine_);
    transcriptionEngine_.reset();
    if (!engine) {
        completion(CaptureResult::nothing());
        return;
    }
    // Held weakly, so that asking about progress doesn't prolong the engine's life; once it is
    // gone the answer is false.
    stoppingEngine_ = engine;
    // The engine keeps itself alive until it has delivered; this object may be gone by then.
    engine->stop([completion = std::move(completion), source = recordingSource_](const QString& delivered) {
        // The source was copied when stop() was called, as a new recording may change
        // recordingSource_ before this text arrives.
        onMain([completion, result = CaptureResult::fromEngineText(delivered, source)] { completion(result); });
    });
}

bool VoiceCaptureEngine::isTranscriptionCatchingUp() const
{
    const std::shared_ptr<TranscriptionEngine> engine = stoppingEngine_.lock();
    return engine && engine->isCatchingUp();
}

void VoiceCaptureEngine::requestPermissions(std::function<void(bool)> completion)
{
    auto& permissions = platform::capturePermissions();
    permissions.requestSpeechRecognitionAuthorization(
        [&permissions, completion = std::move(completion)](platform::AuthorizationStatus speech) {
            // Both are asked even when the first was refused.
            permissions.requestMicrophoneAccess([completion, speech](bool microphoneGranted) {
                // Speech recognition and microphone must both be granted: one refusal gives false.
                // The answer is posted to the main queue, whichever thread the permission reply
                // came on.
                const bool granted = speech == platform::AuthorizationStatus::authorized && microphoneGranted;
                platform::mainQueue().post([completion, granted] { completion(granted); });
            });
        });
}

void VoiceCaptureEngine::resetMeters()
{
    // Set directly because the setters keep silent about an unchanged value. Both are zero before
    // the first signal, so a listener that reads the other value sees zero too.
    level_ = 0;
    elapsedSeconds_ = 0;
    emit elapsedSecondsChanged(0);
    emit levelChanged(0);
}

void VoiceCaptureEngine::setLevel(double level)
{
    // An exact comparison is enough: it only spares listeners a repeated value, such as a steady 0
    // in silence.
    if (level == level_)
        return;
    level_ = level;
    emit levelChanged(level_);
}

void VoiceCaptureEngine::setElapsedSeconds(int seconds)
{
    // After resetMeters(), the zero that start() sets is therefore not announced again.
    if (seconds == elapsedSeconds_)
        return;
    elapsedSeconds_ = seconds;
    emit elapsedSecondsChanged(elapsedSeconds_);
}
