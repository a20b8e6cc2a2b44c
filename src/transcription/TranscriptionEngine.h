#pragma once

#include "platform/AudioBuffer.h"

#include <QLocale>
#include <QString>

#include <functional>

// Turns the audio of one recording into text. Shared between the main thread (start, stop)
// and the audio thread (append), so engines are held by shared_ptr and stay alive until they
// have delivered their text.
class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    // Begins recognising; called once, on the main thread, right after the microphone started.
    virtual void start(const QLocale& locale) = 0;
    // Called on the audio thread for every captured buffer, possibly before start() and never
    // after stop(). Must not block.
    virtual void append(const AudioBuffer& buffer) = 0;
    // The microphone has stopped: no more audio comes. Called on the main thread before
    // stop(), so an engine can start its last pass while the stop cue plays.
    virtual void microphoneStopped() {}
    // Finishes and calls completion exactly once, on the main thread, with the final text, an
    // empty text, or a user-facing message that begins with "⚠️".
    virtual void stop(std::function<void(const QString&)> completion) = 0;
    // After stop(), before the completion: the engine is still working through audio it was
    // handed and keeps showing signs of progress, so a caller's own time-out should wait on.
    virtual bool isCatchingUp() const { return false; }
};
