/*
 * Cuts text at blanks into words and line-break items, and joins such a list back with single
 * blanks. Both directions rely on one form: an item that begins with a newline is a break, and
 * anything else is a word. The remaining functions divide a single word into leading marks, core
 * and trailing marks by scanning inward from its two ends.
 */
#include "input/text/TranscriptWords.h"

namespace TranscriptWords {

namespace {

// Combining marks count too, so an accent stored as its own character stays with its letter.
bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

qsizetype coreStart(const QString& word)
{
    qsizetype i = 0;
    while (i < word.size() && !isWordCharacter(word[i]))
        ++i;
    return i;
}

qsizetype coreEnd(const QString& word)
{
    qsizetype i = word.size();
    while (i > 0 && !isWordCharacter(word[i - 1]))
        --i;
    return i;
}

} // namespace

QStringList split(const QString& text)
{
    QStringList words;
    QString current;
    QString breaks;
    bool inBlanks = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!current.isEmpty()) {
                words.append(current);
                current.clear();
            }
            inBlanks = true;
            if (c == u'\n')
                breaks.append(c);
            continue;
        }
        // Breaks are held until the next word starts, so newlines with blanks between them merge:
        // "a \n \n b" gives "a", "\n\n", "b".
        if (inBlanks && !breaks.isEmpty())
            words.append(breaks);
        breaks.clear();
        inBlanks = false;
        current.append(c);
    }
    if (!current.isEmpty())
        words.append(current);
    else if (!breaks.isEmpty())
        words.append(breaks);
    return words;
}

bool isLineBreak(const QString& word) { return !word.isEmpty() && word[0] == u'\n'; }

QString join(const QStringList& words)
{
    QString text;
    bool afterBreak = true;
    for (const QString& word : words) {
        if (isLineBreak(word)) {
            text.append(word);
            afterBreak = true;
            continue;
        }
        if (!afterBreak)
            text.append(u' ');
        text.append(word);
        afterBreak = false;
    }
    return text;
}

QString core(const QString& word)
{
    const qsizetype start = coreStart(word);
    const qsizetype end = coreEnd(word);
    return start < end ? word.mid(start, end - start) : QString();
}

QString leadingMarks(const QString& word)
{
    const qsizetype start = coreStart(word);
    // A word of marks alone, such as "--", is all leading marks and has no trailing ones, so the
    // three parts still add up to the word.
    return start >= word.size() ? word : word.left(start);
}

QString trailingMarks(const QString& word)
{
    const qsizetype start = coreStart(word);
    if (start >= word.size())
        return QString();
    return word.mid(coreEnd(word));
}

} // namespace TranscriptWords
