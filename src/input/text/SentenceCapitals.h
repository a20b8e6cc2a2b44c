#pragma once

#include <QString>

// Capitals where typed text has them: the first letter of the text, the first letter after a
// sentence end (".", "!" or "?" and a blank) or a line break, and the pronoun "I" with its
// contractions ("i'm" -> "I'm"). Lowers nothing.
class SentenceCapitals {
public:
    SentenceCapitals() = delete;

    static QString apply(const QString& text);
};
