#pragma once

#include "platform/GrammarChecker.h"

#include <functional>

namespace platform {

// A small, conservative English grammar checker. It flags only clear slips that dictation
// produces, so it never changes the user's wording:
//   a doubled short word  "the the cat"  -> "the cat"
//   "a" before a vowel sound  "a apple"  -> "an apple" (and "a hour" -> "an hour")
//   blanks before punctuation  "word ,"  -> "word,"
// It checks only while the dictation language is English; for any other language it
// reports nothing.
class EnglishGrammarChecker : public GrammarChecker {
public:
    // languageCode gives the current dictation language as a two-letter code ("en").
    explicit EnglishGrammarChecker(std::function<QString()> languageCode);

    std::vector<GrammarDetail> checkGrammar(const QString& text) const override;

private:
    std::function<QString()> languageCode_;
};

} // namespace platform
