#pragma once

#include "platform/AudioInput.h"

#include <QObject>
#include <QString>

#include <functional>

// What a dictation session needs of the microphone recorder: start and stop the recording,
// collect its text, and follow its published loudness and recorded seconds. The application
// puts the voice capture engine behind it; tests put a recorder double.
class VoiceCapture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the microphone ahead of a recording that may be asked for in a moment; closed again
    // by itself when none is.
    virtual void prepare() = 0;
    // Starts recording; true when the microphone runs afterwards (also when it already ran).
    virtual bool start() = 0;
    // Why the last start() failed.
    virtual platform::AudioInputFailure startFailure() const = 0;
    // Stops the microphone and the seconds counter at once, without asking for the text.
    virtual void stopCapture() = 0;
    // Ends the recording and calls completion exactly once, on the main thread, with the
    // final text, an empty text, or a message that begins with the warning sign.
    virtual void stop(std::function<void(const QString&)> completion) = 0;
    // Between stop() and its completion: the recogniser is still working through the
    // recording and shows progress, so the session's time-out waits on.
    virtual bool isTranscriptionCatchingUp() const { return false; }
    // Sets the published level and recorded seconds back to zero (announcing both).
    virtual void resetMeters() = 0;

    virtual double level() const = 0;
    virtual int elapsedSeconds() const = 0;

signals:
    // Announced on the main thread, in order.
    void levelChanged(double level);
    void elapsedSecondsChanged(int seconds);
    // The running recording lost its microphone and hears nothing more.
    void microphoneLost(platform::AudioInputLoss loss);
};
