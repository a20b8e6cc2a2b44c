#pragma once

#include "input/text/DictationTextRules.h"

#include <QString>

// What a recording's end hands to the session: the recogniser's words, nothing heard, or a
// notice for the user in place of a transcript. Taken apart here, once, from what the
// recording's engine answered.
class CaptureResult {
public:
    enum class Kind { transcript, nothing, notice };

    // The recogniser's words, with the recogniser's own white space made single blanks.
    static CaptureResult transcript(const QString& text, TranscriptSource source);
    static CaptureResult nothing() { return CaptureResult(Kind::nothing, QString(), TranscriptSource::builtInRecognizer); }
    // A notice's sentence, without the warning sign.
    static CaptureResult notice(const QString& sentence)
    {
        return CaptureResult(Kind::notice, sentence, TranscriptSource::builtInRecognizer);
    }
    // An engine's answer: a text that begins with the warning sign is its notice, a blank one
    // is nothing heard, anything else its words.
    static CaptureResult fromEngineText(const QString& text, TranscriptSource source);

    Kind kind() const { return kind_; }
    bool isTranscript() const { return kind_ == Kind::transcript; }
    bool isNothing() const { return kind_ == Kind::nothing; }
    bool isNotice() const { return kind_ == Kind::notice; }
    // The words of a transcript or the sentence of a notice; empty for nothing.
    const QString& text() const { return text_; }
    // Which text rules a transcript needs.
    TranscriptSource source() const { return source_; }

    friend bool operator==(const CaptureResult&, const CaptureResult&) = default;

private:
    CaptureResult(Kind kind, QString text, TranscriptSource source) : kind_(kind), text_(std::move(text)), source_(source)
    {
    }

    Kind kind_;
    QString text_;
    TranscriptSource source_;
};
