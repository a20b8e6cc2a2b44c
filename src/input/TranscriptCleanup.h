#pragma once

#include "input/text/DictationTextRules.h"

#include <QString>

// The clean-up a recording's words go through before they are delivered: the text rules, then
// the grammar pass when the user wants it. The words come with the recogniser's own white
// space made single blanks, so every line break in the result was dictated ("new line", "new
// paragraph"); those at either end are kept, so the next dictation into the same window starts
// on the new line. Safe from any thread.
class TranscriptCleanup {
public:
    TranscriptCleanup() = delete;

    struct Choice {
        DictationTextRules::Choice rules;
        bool grammar = false;
        // The settings now.
        static Choice fromSettings();
    };

    // Starts what the clean-up needs that takes a while; called as a recording starts.
    static void prepare();

    static QString apply(const QString& words, TranscriptSource source, Choice choice);
    static QString apply(const QString& words, TranscriptSource source);
};
