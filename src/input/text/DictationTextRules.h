#pragma once

#include <QString>

// Where a transcript came from decides which rules it needs. The built-in recogniser gives
// bare lower-case words; the local models punctuate, capitalise and write digits on their
// own, so only the spoken commands are carried out on their text.
enum class TranscriptSource { builtInRecognizer, localModel };

// The text rules a transcript goes through before the grammar pass, each switched by its
// setting:
//   spoken punctuation  every source: a local model writes "comma" as a word too; the marks it
//                       put around the command are replaced, not doubled
//   numbers as digits   built-in recogniser only: the local models already write digits
//   sentence capitals,  built-in recogniser only: the local models set their own capitals
//   "?" and names       and marks, and a second pass would add a "?" or a capital they chose
//                       not to write
class DictationTextRules {
public:
    DictationTextRules() = delete;

    struct Choice {
        bool spokenPunctuation = true;
        bool numbersAsDigits = true;
        bool sentenceCapitals = true;
        // The settings now.
        static Choice fromSettings();
    };

    // Starts what the rules need that takes a while (the names of the system word list).
    static void prepare();

    // The transcript with the chosen rules applied. Safe from any thread.
    static QString apply(const QString& text, TranscriptSource source, Choice choice);
    static QString apply(const QString& text, TranscriptSource source);
};
