#include "input/text/DictationTextRules.h"

#include "input/text/ProperNounList.h"
#include "input/text/ProperNouns.h"
#include "input/text/QuestionMark.h"
#include "input/text/SentenceCapitals.h"
#include "input/text/SpokenNumbers.h"
#include "input/text/SpokenPunctuation.h"
#include "settings/AppSettings.h"

DictationTextRules::Choice DictationTextRules::Choice::fromSettings()
{
    return {AppSettings::spokenPunctuationEnabled(), AppSettings::numbersAsDigitsEnabled(),
            AppSettings::sentenceCapitalsEnabled()};
}

void DictationTextRules::prepare()
{
    if (AppSettings::sentenceCapitalsEnabled())
        ProperNounList::preload();
}

QString DictationTextRules::apply(const QString& text, TranscriptSource source)
{
    return apply(text, source, Choice::fromSettings());
}

QString DictationTextRules::apply(const QString& text, TranscriptSource source, Choice choice)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return s;
    // Marks first: the number and capital rules read sentence ends and pauses from them.
    if (choice.spokenPunctuation)
        s = SpokenPunctuation::apply(s);
    if (source == TranscriptSource::localModel)
        return s;
    if (choice.numbersAsDigits)
        s = SpokenNumbers::apply(s);
    if (choice.sentenceCapitals) {
        // The names are left out while the word list is still loading (the first moment after
        // start-up), never waited for.
        if (const std::shared_ptr<const ProperNounList> names = ProperNounList::current())
            s = ProperNouns::apply(s, *names);
        s = QuestionMark::apply(s);
        s = SentenceCapitals::apply(s);
    }
    return s;
}
