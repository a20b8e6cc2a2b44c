/*
 * Looks up the words of a text in a list of names and puts the listed spelling in place of the
 * lower-case one. The marks around a word are taken off for the lookup and put back afterwards.
 */
#include "input/text/ProperNouns.h"

#include "input/text/ProperNounList.h"
#include "input/text/TranscriptWords.h"

QString ProperNouns::apply(const QString& text, const ProperNounList& names)
{
    QStringList words = TranscriptWords::split(text);
    for (QString& word : words) {
        if (TranscriptWords::isLineBreak(word))
            continue;
        const QString core = TranscriptWords::core(word);
        // A capital anywhere in the word, as in "iPhone", leaves it as it is.
        if (core.isEmpty() || core != core.toLower())
            continue;
        QString name = names.capitalized(core);
        // "monday's": the list may hold the possessive or only the name.
        QString tail;
        if (name.isEmpty() && core.endsWith(QStringLiteral("'s"))) {
            // "monday's" is looked up as "monday" and becomes "Monday" with "'s" put back.
            name = names.capitalized(core.chopped(2));
            tail = QStringLiteral("'s");
        }
        if (name.isEmpty())
            continue;
        word = TranscriptWords::leadingMarks(word) + name + tail + TranscriptWords::trailingMarks(word);
    }
    return TranscriptWords::join(words);
}
