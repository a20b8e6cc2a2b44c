/*
 * Capitalises the words that open a sentence or a line, and the pronoun "i". One pass carries a
 * flag from word to word that says whether the next one opens a sentence.
 */
#include "input/text/SentenceCapitals.h"

#include "input/text/TranscriptWords.h"

namespace {

bool endsSentence(const QString& word)
{
    // Looks through the whole run of marks, not just the last one.
    const QString marks = TranscriptWords::trailingMarks(word);
    for (QChar c : marks)
        if (c == u'.' || c == u'!' || c == u'?')
            return true;
    return false;
}

// The first letter of the word in upper case; marks before it ("\"hello") stay.
QString capitalized(const QString& word)
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i].isLetter()) {
            if (!word[i].isLower())
                return word;
            return word.left(i) + word.mid(i, 1).toUpper() + word.mid(i + 1);
        }
        // A digit before the first letter ends the search: "3rd" does not become "3Rd".
        if (word[i].isDigit())
            return word;
    }
    return word;
}

bool isPronounI(const QString& core)
{
    // The apostrophe is part of the test, so "i'll" matches and "in" does not; both the straight
    // and the curly one occur.
    return core == u"i" || core.startsWith(QStringLiteral("i'")) || core.startsWith(QStringLiteral("i’"));
}

} // namespace

QString SentenceCapitals::apply(const QString& text)
{
    QStringList words = TranscriptWords::split(text);
    bool sentenceStart = true;
    for (QString& word : words) {
        if (TranscriptWords::isLineBreak(word)) {
            sentenceStart = true;
            continue;
        }
        if (sentenceStart || isPronounI(TranscriptWords::core(word)))
            word = capitalized(word);
        // Set anew after each word, even one that could not be capitalised: in "3 people" the "3"
        // uses up the start and "people" stays lower-case.
        sentenceStart = endsSentence(word);
    }
    return TranscriptWords::join(words);
}
