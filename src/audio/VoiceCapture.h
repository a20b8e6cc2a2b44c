#pragma once

#include "audio/CaptureResult.h"
#include "platform/AudioInput.h"

#include <QObject>

#include <functional>

// What a dictation session needs of the microphone recorder: start and stop the recording,
// collect what it heard, and follow its loudness and recorded seconds. The voice capture engine
// is the one the application uses; tests put a recorder double. Here beside the engine, below
// the session, so that neither folder includes the other's.
class VoiceCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)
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
    // Ends the recording and calls completion exactly once, on the main thread, with what it
    // heard: the words, nothing, or the engine's notice.
    virtual void stop(std::function<void(const CaptureResult&)> completion) = 0;
    // Between stop() and its completion: the recogniser is still working through the
    // recording and shows progress, so the session's time-out waits on.
    virtual bool isTranscriptionCatchingUp() const { return false; }
    // Sets the level and recorded seconds back to zero and announces both at once, also when
    // they were zero already: a new session's widget starts from zero before the microphone does.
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
