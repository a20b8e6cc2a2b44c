#include "app/VoiceCaptureEngineSession.h"

VoiceCaptureEngineSession::VoiceCaptureEngineSession(QObject* parent) : VoiceCapture(parent)
{
    connect(&engine_, &VoiceCaptureEngine::levelChanged, this, [this](double value) {
        level_ = value;
        emit levelChanged(value);
    });
    connect(&engine_, &VoiceCaptureEngine::elapsedSecondsChanged, this, [this](int value) {
        elapsedSeconds_ = value;
        emit elapsedSecondsChanged(value);
    });
}

void VoiceCaptureEngineSession::resetMeters()
{
    elapsedSeconds_ = 0;
    level_ = 0;
    emit elapsedSecondsChanged(0);
    emit levelChanged(0);
}
