#pragma once

#include "transcription/UserNotice.h"

#include <QMetaType>
#include <QString>

// The state of the dictation session, as the widget, the status icon and the record button
// see it. A value type: two states are equal when they are the same case and, for a result,
// carry the same text and auto-copied mark.
class WidgetState {
public:
    enum class Case { idle, listening, processing, result, permissionNeeded };

    WidgetState() = default;

    static WidgetState idle() { return WidgetState(Case::idle); }
    static WidgetState listening() { return WidgetState(Case::listening); }
    static WidgetState processing() { return WidgetState(Case::processing); }
    static WidgetState permissionNeeded() { return WidgetState(Case::permissionNeeded); }
    static WidgetState result(QString text, bool wasAutoCopied)
    {
        WidgetState state(Case::result);
        state.text_ = std::move(text);
        state.wasAutoCopied_ = wasAutoCopied;
        return state;
    }

    Case kind() const { return case_; }
    bool isIdle() const { return case_ == Case::idle; }
    bool isListening() const { return case_ == Case::listening; }
    bool isProcessing() const { return case_ == Case::processing; }
    bool isResult() const { return case_ == Case::result; }
    bool isPermissionNeeded() const { return case_ == Case::permissionNeeded; }

    // The result's text and mark; empty and false for the other cases.
    const QString& text() const { return text_; }
    bool wasAutoCopied() const { return wasAutoCopied_; }

    // A result that carries a user-facing message rather than a transcript.
    bool isMessageResult() const { return isResult() && isUserFacingMessage(text_); }

    friend bool operator==(const WidgetState& a, const WidgetState& b)
    {
        if (a.case_ != b.case_)
            return false;
        return a.case_ != Case::result || (a.text_ == b.text_ && a.wasAutoCopied_ == b.wasAutoCopied_);
    }
    friend bool operator!=(const WidgetState& a, const WidgetState& b) { return !(a == b); }

    // Texts that begin with the warning sign are notices for the user, never transcripts.
    static bool isUserFacingMessage(const QString& text) { return UserNotice::isNotice(text); }
    static QString warningSign() { return UserNotice::warningSign(); }

    // "idle", "listening", ... for diagnostics and test names.
    QString caseName() const;

private:
    explicit WidgetState(Case c) : case_(c) {}

    Case case_ = Case::idle;
    QString text_;
    bool wasAutoCopied_ = false;
};

Q_DECLARE_METATYPE(WidgetState)
