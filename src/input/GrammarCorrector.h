#pragma once

#include <QString>

// Tidies a transcript before it is delivered: one blank between words (line breaks kept), a
// capital "I", capitals at sentence starts and closing punctuation, then the grammar checker's
// first suggestion for each range it flags. Keeps no state; safe from any thread.
class GrammarCorrector {
public:
    GrammarCorrector() = delete;

    static QString correct(const QString& text);

private:
    static QString applyBasicPunctuation(const QString& text);
    static QString capitalizeSentenceStarts(const QString& text);
    static QString applyGrammarCorrections(const QString& text);
};
