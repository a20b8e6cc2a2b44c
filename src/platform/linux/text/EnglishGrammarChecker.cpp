#include "platform/linux/text/EnglishGrammarChecker.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace platform {

namespace {

struct Word {
    qsizetype start;
    qsizetype end;
    QString text;
};

// Words whose doubling is always a slip. Words that are doubled on purpose ("that that",
// "had had", "very very", "bye bye") are not listed.
const QSet<QString> kNeverDoubled = {
    "the", "a", "an", "and", "of", "to", "for", "with", "from", "my", "your", "our", "their", "this", "i",
};

// Words after which "a" is more likely the letter a ("plan a or b", "vitamin a is") or where
// "an" would be wrong ("a other" wants "another", not "an other").
const QSet<QString> kNotAfterArticle = {
    "and", "or", "is", "isn't", "in",   "into",  "of",    "on",    "at",    "if", "as",  "it",  "its",  "it's",  "are",
    "am",  "an", "a",  "also",  "else", "other", "above", "after", "again", "up", "out", "off", "over", "until", "unless",
};

// Words with a vowel letter that begin with a consonant sound ("a university", "a one-off",
// "a European").
const QStringList kConsonantSoundStarts = {
    "one", "once", "uni", "unan", "use",  "usu", "uti", "ute", "ura", "ure",
    "uri", "euro", "eu",  "ewe",  "ubiq", "ufo", "ukr", "uku", "uvu", "ouija",
};

// Words with a silent h, which take "an".
const QStringList kSilentHStarts = {"hour", "honest", "honor", "honour", "heir"};

bool startsWithAny(const QString& word, const QStringList& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return word.startsWith(p); });
}

bool takesAn(const QString& word)
{
    if (word.size() < 2 || !word.front().isLetter())
        return false;
    // Letters spoken one by one ("a URL", "an FAQ") depend on how they are read; leave them.
    if (word == word.toUpper())
        return false;
    const QString lower = word.toLower();
    if (kNotAfterArticle.contains(lower))
        return false;
    if (startsWithAny(lower, kSilentHStarts))
        return true;
    static const QString vowels = QStringLiteral("aeiou");
    return vowels.contains(lower.front()) && !startsWithAny(lower, kConsonantSoundStarts);
}

QList<Word> wordsOf(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}\\p{N}'’]+"));
    QList<Word> words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        words.append({m.capturedStart(), m.capturedEnd(), m.captured()});
    }
    return words;
}

bool onlyBlanksBetween(const QString& text, const Word& a, const Word& b)
{
    if (b.start <= a.end)
        return false;
    for (qsizetype i = a.end; i < b.start; ++i) {
        if (text[i] != u' ' && text[i] != u'\t')
            return false;
    }
    return true;
}

GrammarDetail finding(qsizetype location, qsizetype length, const QString& suggestion)
{
    return GrammarDetail{GrammarDetail::Range{location, length}, QStringList{suggestion}};
}

} // namespace

EnglishGrammarChecker::EnglishGrammarChecker(std::function<QString()> languageCode) : languageCode_(std::move(languageCode))
{
}

std::vector<GrammarDetail> EnglishGrammarChecker::checkGrammar(const QString& text) const
{
    if (!languageCode_ || languageCode_() != QLatin1String("en"))
        return {};

    std::vector<GrammarDetail> found;
    const QList<Word> words = wordsOf(text);
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const Word& a = words[i];
        const Word& b = words[i + 1];
        if (!onlyBlanksBetween(text, a, b))
            continue;
        if (a.text.compare(b.text, Qt::CaseInsensitive) == 0 && kNeverDoubled.contains(a.text.toLower())) {
            // Keep the first, which may carry the sentence's capital.
            found.push_back(finding(a.start, b.end - a.start, a.text));
        } else if ((a.text == u"a" || a.text == u"A") && takesAn(b.text)) {
            found.push_back(finding(a.start, 1, a.text == u"A" ? QStringLiteral("An") : QStringLiteral("an")));
        }
    }

    // Blanks between a word and the punctuation that closes it; a leading "." of a number
    // (" .5") is not closing punctuation.
    static const QRegularExpression blanksBeforePunctuation(
        QStringLiteral("(?<=[\\p{L}\\p{N}])[ \\t]+(?=[,.;:!?]+(?:\\s|$|[\"'”’)\\]]))"));
    for (auto it = blanksBeforePunctuation.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.push_back(finding(m.capturedStart(), m.capturedLength(), QString()));
    }

    // One finding per stretch of text: where two overlap, the earlier one stands.
    std::stable_sort(found.begin(), found.end(),
                     [](const GrammarDetail& x, const GrammarDetail& y) { return x.range->location < y.range->location; });
    std::vector<GrammarDetail> details;
    qsizetype coveredUpTo = -1;
    for (GrammarDetail& d : found) {
        if (d.range->location < coveredUpTo)
            continue;
        coveredUpTo = d.range->location + d.range->length;
        details.push_back(std::move(d));
    }
    return details;
}

} // namespace platform
