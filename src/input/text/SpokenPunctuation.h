#pragma once

#include <QString>

// Turns spoken punctuation into the marks and line breaks it names:
//   "send the report comma please question mark"  -> "send the report, please?"
//   "dear sam new paragraph thanks"               -> "dear sam\n\nthanks"
// A mark sits on the word before it with a blank after it, as typed text has it; a line break
// has no blanks around it. Saying "literal" first keeps the word: "literal comma" -> "comma".
// Punctuation a recogniser put next to a spoken command itself ("report, comma, please") is
// dropped, so a recogniser that punctuates on its own gets one mark, not three.
class SpokenPunctuation {
public:
    SpokenPunctuation() = delete;

    static QString apply(const QString& text);
};
