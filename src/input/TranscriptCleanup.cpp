#include "input/TranscriptCleanup.h"

#include "input/GrammarCorrector.h"
#include "settings/AppSettings.h"

namespace {

bool isBlank(QChar c) { return c.isSpace() && c != u'\n'; }

// The text without blanks at its ends; line breaks stay.
QString withoutEndBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The grammar pass trims and closes the text with a mark: it runs on what lies between the
// line breaks at the ends, which are put back around its answer.
QString correctedKeepingEndBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;
    if (start == end)
        return text;
    const QString corrected = GrammarCorrector::correct(text.mid(start, end - start));
    if (corrected.isEmpty())
        return QString();
    return text.left(start) + corrected + text.mid(end);
}

} // namespace

TranscriptCleanup::Choice TranscriptCleanup::Choice::fromSettings()
{
    return {DictationTextRules::Choice::fromSettings(), AppSettings::grammarCheckEnabled()};
}

void TranscriptCleanup::prepare() { DictationTextRules::prepare(); }

QString TranscriptCleanup::apply(const QString& words, TranscriptSource source)
{
    return apply(words, source, Choice::fromSettings());
}

QString TranscriptCleanup::apply(const QString& words, TranscriptSource source, Choice choice)
{
    QString text = DictationTextRules::apply(words, source, choice.rules);
    if (choice.grammar)
        text = correctedKeepingEndBreaks(text);
    return withoutEndBlanks(text);
}
