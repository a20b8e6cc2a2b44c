#pragma once

#include <QString>
#include <QStringList>

// A transcript cut into its words for the text rules: the blanks between words are dropped and
// line breaks are kept as words of their own ("\n", "\n\n"), so a rule can walk words and
// put the text back together with the spacing typed text has.
namespace TranscriptWords {

// The words of the text; a run of blanks with line breaks in it becomes one line-break word
// holding those line breaks.
QStringList split(const QString& text);

// Joins words with one blank, and none around line-break words.
QString join(const QStringList& words);

bool isLineBreak(const QString& word);

// The word without the punctuation around it ("report," -> "report", "\"Hi!\"" -> "Hi"),
// apostrophes and hyphens inside kept.
QString core(const QString& word);
// What comes before and after the core.
QString leadingMarks(const QString& word);
QString trailingMarks(const QString& word);

} // namespace TranscriptWords
