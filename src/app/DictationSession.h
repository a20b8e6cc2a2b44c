#pragma once

#include "app/WidgetState.h"

#include <QObject>

// The dictation session as the widget, the record button and the settings window see it: the
// published state and meters, and the actions their buttons take. Main thread only.
class DictationSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(WidgetState state READ state NOTIFY stateChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)

public:
    using QObject::QObject;

    virtual const WidgetState& state() const = 0;
    virtual double level() const = 0;
    virtual int elapsedSeconds() const = 0;

    // The one rule of every entry point: start, finish, ignore or dismiss by the state.
    virtual void toggleDictation() = 0;
    // Checks the permissions (asking when undecided), then starts a session.
    virtual void beginListeningIfAuthorized() = 0;
    // Ends the recording and asks for its text (or aborts when the microphone never started).
    virtual void finishListening() = 0;
    // Ends everything in flight and returns to idle.
    virtual void dismiss() = 0;
    // Puts the result card's text on the clipboard.
    virtual void copyResultText() = 0;

signals:
    // Every change, announced on the main thread, in order.
    void stateChanged(const WidgetState& state);
    void levelChanged(double level);
    void elapsedSecondsChanged(int seconds);
};
