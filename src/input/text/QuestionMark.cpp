/*
 * Adds a question mark to a text whose last sentence opens like a question and ends without a
 * mark. apply() walks back from the last word to find where that sentence begins, then judges it
 * by its first two words alone, using the fixed word lists above it. Earlier sentences are not
 * changed.
 */
#include "input/text/QuestionMark.h"

#include "input/text/TranscriptWords.h"

namespace {

// The lists here hold lower-case words, so callers must lower the word first; apply() does.
bool isQuestionWord(const QString& word)
{
    static const QStringList words{
        QStringLiteral("what"),   QStringLiteral("when"),   QStringLiteral("where"),   QStringLiteral("who"),
        QStringLiteral("whom"),   QStringLiteral("whose"),  QStringLiteral("why"),     QStringLiteral("which"),
        QStringLiteral("how"),    QStringLiteral("what's"), QStringLiteral("where's"), QStringLiteral("who's"),
        QStringLiteral("when's"), QStringLiteral("why's"),  QStringLiteral("how's"),
    };
    return words.contains(word);
}

// A question word before one of these opens a clause, not a question: "what you need is",
// "when I get home", "how it works".
bool opensClause(const QString& word)
{
    static const QStringList words{
        QStringLiteral("i"),  QStringLiteral("you"), QStringLiteral("we"),   QStringLiteral("they"),
        QStringLiteral("he"), QStringLiteral("she"), QStringLiteral("it"),   QStringLiteral("this"),
        QStringLiteral("to"), QStringLiteral("if"),  QStringLiteral("that"),
    };
    return words.contains(word);
}

// Contractions are listed whole because the lookup compares entire words; "isn't" would not be
// found through "is".
bool isAuxiliary(const QString& word)
{
    static const QStringList words{
        QStringLiteral("can"),   QStringLiteral("could"),    QStringLiteral("would"),    QStringLiteral("will"),
        QStringLiteral("shall"), QStringLiteral("should"),   QStringLiteral("may"),      QStringLiteral("might"),
        QStringLiteral("is"),    QStringLiteral("are"),      QStringLiteral("am"),       QStringLiteral("was"),
        QStringLiteral("were"),  QStringLiteral("do"),       QStringLiteral("does"),     QStringLiteral("did"),
        QStringLiteral("have"),  QStringLiteral("has"),      QStringLiteral("isn't"),    QStringLiteral("aren't"),
        QStringLiteral("don't"), QStringLiteral("doesn't"),  QStringLiteral("didn't"),   QStringLiteral("can't"),
        QStringLiteral("won't"), QStringLiteral("wouldn't"), QStringLiteral("couldn't"), QStringLiteral("shouldn't"),
    };
    return words.contains(word);
}

// Articles and possessives count as well, since they open a subject of several words: "is the door
// open", "did your train leave".
bool isSubject(const QString& word)
{
    static const QStringList words{
        QStringLiteral("i"),        QStringLiteral("you"),       QStringLiteral("we"),       QStringLiteral("they"),
        QStringLiteral("he"),       QStringLiteral("she"),       QStringLiteral("it"),       QStringLiteral("this"),
        QStringLiteral("that"),     QStringLiteral("these"),     QStringLiteral("those"),    QStringLiteral("there"),
        QStringLiteral("the"),      QStringLiteral("a"),         QStringLiteral("an"),       QStringLiteral("my"),
        QStringLiteral("your"),     QStringLiteral("our"),       QStringLiteral("their"),    QStringLiteral("his"),
        QStringLiteral("her"),      QStringLiteral("its"),       QStringLiteral("anyone"),   QStringLiteral("anybody"),
        QStringLiteral("someone"),  QStringLiteral("somebody"),  QStringLiteral("everyone"), QStringLiteral("everything"),
        QStringLiteral("anything"), QStringLiteral("something"), QStringLiteral("any"),      QStringLiteral("all"),
    };
    return words.contains(word);
}

// "do" and "have" also give orders ("do it now", "have a look"): they ask only before a person.
bool asksBefore(const QString& auxiliary, const QString& next)
{
    // "do you know" and "have we met" ask; "do the dishes" does not, although "the" is in the
    // subject list.
    if (auxiliary == u"do" || auxiliary == u"have")
        return next == u"i" || next == u"you" || next == u"we" || next == u"they";
    return isSubject(next);
}

// A line break is ruled out first, so that it is not examined for marks as if it were a word.
bool endsWithMark(const QString& word)
{
    return !TranscriptWords::isLineBreak(word) && !TranscriptWords::trailingMarks(word).isEmpty();
}

} // namespace

QString QuestionMark::apply(const QString& text)
{
    QStringList words = TranscriptWords::split(text);
    // A closing comma also counts as a mark here, so a text that breaks off with one gets no "?"
    // behind it.
    if (words.isEmpty() || TranscriptWords::isLineBreak(words.back()) || endsWithMark(words.back()))
        return text;
    // The last sentence begins after the last word with a closing mark or line break.
    qsizetype start = words.size() - 1;
    // A comma does not stop the walk: in "well, can you come" the sentence starts at "well", which
    // opens no question, so nothing is added.
    while (start > 0) {
        const QString& before = words[start - 1];
        if (TranscriptWords::isLineBreak(before))
            break;
        const QString marks = TranscriptWords::trailingMarks(before);
        if (marks.contains(u'.') || marks.contains(u'!') || marks.contains(u'?'))
            break;
        --start;
    }
    // Lowered for the comparison only; the words that are joined again keep their case.
    const QString first = TranscriptWords::core(words[start]).toLower();
    // Empty when the sentence is one word. "why" still becomes "why?", as no clause follows it,
    // but a lone "can" has no subject and stays.
    const QString second = start + 1 < words.size() ? TranscriptWords::core(words[start + 1]).toLower() : QString();
    // "where is it" passes by the first test, as "is" opens no clause. "is it ready" passes by the
    // second: "is" is an auxiliary and "it" a subject.
    const bool question =
        (isQuestionWord(first) && !opensClause(second)) || (isAuxiliary(first) && asksBefore(first, second));
    if (!question)
        return text;
    // The check at the top made sure that the last word is neither a line break nor marked, so the
    // "?" goes straight onto it.
    words.back().append(u'?');
    return TranscriptWords::join(words);
}
