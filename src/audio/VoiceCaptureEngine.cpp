#include "audio/VoiceCaptureEngine.h"

#include "audio/InputLevelMeter.h"
#include "input/GrammarCorrector.h"
#include "input/text/DictationTextRules.h"
#include "platform/AudioInput.h"
#include "platform/CapturePermissions.h"
#include "settings/AppSettings.h"
#include "speechservice/ASRServiceInstaller.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "transcription/TranscriptionReadiness.h"

#include <QPointer>

#include <cstdio>

namespace {

const QString warningSign = QStringLiteral("⚠️");

void writeLogLine(const QString& message)
{
    const QByteArray line = (QStringLiteral("VoiceCaptureEngine: ") + message + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

VoiceCaptureEngine::EngineFactory VoiceCaptureEngine::EngineFactory::standard()
{
    return {[](TranscriptionModel model) { return model.makeEngine(); },
            []() -> std::shared_ptr<TranscriptionEngine> { return std::make_shared<AppleSpeechTranscriptionEngine>(); }};
}

VoiceCaptureEngine::VoiceCaptureEngine(QObject* parent) : VoiceCaptureEngine(EngineFactory::standard(), parent) {}

VoiceCaptureEngine::VoiceCaptureEngine(EngineFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory))
{
}

VoiceCaptureEngine::~VoiceCaptureEngine()
{
    alive_.reset();
    if (isRunning_)
        platform::audioInput().stop();
}

TranscriptionModel VoiceCaptureEngine::modelForRecording(TranscriptionModel selected, bool bothLocalModelsOnDisk,
                                                         std::optional<TranscriptionModel> readyModel, bool isReady)
{
    if (selected == TranscriptionModel::appleOnDevice)
        return selected;
    const bool givenUp = readyModel == selected && !isReady;
    return bothLocalModelsOnDisk && !givenUp ? selected : TranscriptionModel::appleOnDevice;
}

TranscriptionModel VoiceCaptureEngine::chooseModel() const
{
    const TranscriptionModel selected = AppSettings::transcriptionModel();
    if (selected == TranscriptionModel::appleOnDevice)
        return selected;
    const bool bothOnDisk = ASRServiceInstaller::isModelDownloaded(ASRServiceInstaller::ModelEngine::parakeet)
        && ASRServiceInstaller::isModelDownloaded(ASRServiceInstaller::ModelEngine::whisper);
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
    recordingSource_ = model == TranscriptionModel::appleOnDevice ? TranscriptSource::builtInRecognizer
                                                                  : TranscriptSource::localModel;
    if (!engine) {
        engine = factory_.makePlatformEngine();
        recordingSource_ = TranscriptSource::builtInRecognizer;
    }
    transcriptionEngine_ = engine;
    DictationTextRules::prepare();

    // The tap runs on the audio thread: it feeds the engine attached for this recording and
    // smooths the level into this recording's meter, which the main thread reads on a timer.
    auto meter = std::make_shared<InputLevelMeter>();
    std::weak_ptr<char> alive = alive_;
    auto tap = [alive, meter, engine](const AudioBuffer& buffer) {
        if (alive.expired())
            return;
        if (engine)
            engine->append(buffer);
        meter->add(buffer);
    };

    QString error;
    if (!platform::audioInput().start(std::move(tap), error)) {
        writeLogLine(QStringLiteral("failed to start engine: ") + error);
        platform::audioInput().stop();
        transcriptionEngine_.reset();
        return false;
    }

    isRunning_ = true;
    TranscriptionReadiness::shared().setDictationInProgress(true);
    transcriptionEngine_->start(AppSettings::transcriptionLocale());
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
    levelTimer_ = platform::mainQueue().every(levelPublishInterval, [self, meter] {
        if (self && self->isRunning_)
            self->setLevel(meter->read());
    });
}

void VoiceCaptureEngine::startElapsedTimer()
{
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

void VoiceCaptureEngine::stop(std::function<void(const QString&)> completion)
{
    stopCapture();
    auto engine = std::move(transcriptionEngine_);
    transcriptionEngine_.reset();
    if (!engine) {
        TranscriptionReadiness::shared().setDictationInProgress(false);
        completion(QString());
        return;
    }
    // The engine keeps itself alive until it has delivered; this object may be gone by then.
    engine->stop([completion = std::move(completion), source = recordingSource_](const QString& delivered) {
        QString text = delivered;
        if (!text.startsWith(warningSign))
            text = DictationTextRules::apply(text, source);
        if (AppSettings::grammarCheckEnabled() && !text.startsWith(warningSign))
            text = GrammarCorrector::correct(text);
        onMain([completion, text] {
            TranscriptionReadiness::shared().setDictationInProgress(false);
            completion(text);
        });
    });
}

void VoiceCaptureEngine::requestPermissions(std::function<void(bool)> completion)
{
    auto& permissions = platform::capturePermissions();
    permissions.requestSpeechRecognitionAuthorization(
        [&permissions, completion = std::move(completion)](platform::AuthorizationStatus speech) {
            // Both are asked even when the first was refused.
            permissions.requestMicrophoneAccess([completion, speech](bool microphoneGranted) {
                const bool granted = speech == platform::AuthorizationStatus::authorized && microphoneGranted;
                platform::mainQueue().post([completion, granted] { completion(granted); });
            });
        });
}

void VoiceCaptureEngine::setLevel(double level)
{
    if (level == level_)
        return;
    level_ = level;
    emit levelChanged(level_);
}

void VoiceCaptureEngine::setElapsedSeconds(int seconds)
{
    if (seconds == elapsedSeconds_)
        return;
    elapsedSeconds_ = seconds;
    emit elapsedSecondsChanged(elapsedSeconds_);
}
