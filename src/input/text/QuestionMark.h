#pragma once

#include <QString>

// Ends a last sentence that opens as a question and has no closing mark with "?":
//   "can you send it" -> "can you send it?", "thanks. where is it" -> "thanks. where is it?"
// A question word opens a question unless a clause follows it ("what time is it", not "what
// you need is"); an auxiliary verb does only before its subject ("can you ...", "is it ...",
// not "do it now"). Text that ends in a mark of its own is left as it is.
class QuestionMark {
public:
    QuestionMark() = delete;

    static QString apply(const QString& text);
};
