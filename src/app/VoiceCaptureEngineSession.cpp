/*
 * Relays the engine's signals as its own and keeps the latest level and seconds, so the getters
 * answer without asking the engine.
 */
#include "app/VoiceCaptureEngineSession.h"

VoiceCaptureEngineSession::VoiceCaptureEngineSession(QObject* parent)
    : VoiceCaptureEngineSession(VoiceCaptureEngine::EngineFactory::standard(), parent)
{
}

VoiceCaptureEngineSession::VoiceCaptureEngineSession(VoiceCaptureEngine::EngineFactory factory, QObject* parent)
    : VoiceCapture(parent), engine_(std::move(factory))
{
    connect(&engine_, &VoiceCaptureEngine::levelChanged, this, [this](double value) {
        // Stored before the signal goes out, so a directly connected slot that calls level() reads
        // the new value.
        level_ = value;
        emit levelChanged(value);
    });
    connect(&engine_, &VoiceCaptureEngine::elapsedSecondsChanged, this, [this](int value) {
        elapsedSeconds_ = value;
        emit elapsedSecondsChanged(value);
    });
    connect(&engine_, &VoiceCaptureEngine::microphoneLost, this, &VoiceCapture::microphoneLost);
}

void VoiceCaptureEngineSession::resetMeters()
{
    // Both fields are cleared before either signal.
    elapsedSeconds_ = 0;
    level_ = 0;
    emit elapsedSecondsChanged(0);
    emit levelChanged(0);
}
