#include "input/GrammarCorrector.h"

#include "platform/GrammarChecker.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

bool isSentenceEnd(QStringView cluster) { return cluster == u"." || cluster == u"!" || cluster == u"?"; }

// A cluster's character class is that of its first code point (a base letter with its marks
// is a letter).
char32_t firstCodePoint(QStringView cluster)
{
    if (cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster.isEmpty() ? 0 : cluster[0].unicode();
}

QString lastCluster(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = finder.position();
    const qsizetype start = finder.toPreviousBoundary();
    if (start < 0)
        return {};
    return text.mid(start, end - start);
}

} // namespace

QString GrammarCorrector::correct(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return applyGrammarCorrections(applyBasicPunctuation(trimmed));
}

QString GrammarCorrector::applyBasicPunctuation(const QString& text)
{
    // Unicode properties so that "\s" takes every white space. A standalone "i" has no word
    // character on either side, where word characters are those of ICU's "\w": letters, marks,
    // digits, connectors and the zero-width joiners (PCRE's "\b" leaves out the marks, which
    // would turn the "i" of "i" + combining accent into a capital).
    static const QRegularExpression whiteSpaceRun(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression standaloneI(
        QStringLiteral(
            "(?<![\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}])i(?![\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}])"),
        QRegularExpression::UseUnicodePropertiesOption);

    // A run of white space becomes one blank, or the line breaks in it: a line break the user
    // dictated ("new line") stays, and blanks around it go.
    QString s;
    s.reserve(text.size());
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& run : whiteSpaceRun.globalMatch(text)) {
        s += QStringView(text).mid(copied, run.capturedStart() - copied);
        const QString blanks = run.captured();
        const qsizetype breaks = blanks.count(u'\n') + blanks.count(u'\r') - blanks.count(QStringLiteral("\r\n"));
        s += breaks > 0 ? QString(breaks, u'\n') : QStringLiteral(" ");
        copied = run.capturedEnd();
    }
    s += QStringView(text).mid(copied);
    s.replace(standaloneI, QStringLiteral("I"));
    s = capitalizeSentenceStarts(s);
    if (!s.isEmpty() && !isSentenceEnd(lastCluster(s)))
        s.append(u'.');
    return s;
}

QString GrammarCorrector::capitalizeSentenceStarts(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool capitalizeNext = true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        start = end;
        const char32_t first = firstCodePoint(cluster);
        if (capitalizeNext && QChar::isLetter(first)) {
            // The full mapping: a cluster may grow ("ß" becomes "SS").
            result += cluster.toString().toUpper();
            capitalizeNext = false;
            continue;
        }
        if (isSentenceEnd(cluster))
            capitalizeNext = true;
        else if (!QChar::isSpace(first))
            capitalizeNext = false;
        result += cluster;
    }
    return result;
}

QString GrammarCorrector::applyGrammarCorrections(const QString& text)
{
    platform::GrammarChecker* checker = platform::ServiceSlot<platform::GrammarChecker>::tryGet();
    if (!checker)
        return text;
    const std::vector<platform::GrammarDetail> details = checker->checkGrammar(text);
    if (details.empty())
        return text;

    struct Correction {
        platform::GrammarDetail::Range range;
        QString replacement;
    };
    std::vector<Correction> corrections;
    for (const platform::GrammarDetail& detail : details) {
        if (!detail.range || !detail.corrections || detail.corrections->isEmpty())
            continue;
        corrections.push_back({*detail.range, detail.corrections->first()});
    }
    // From the end backwards, so the ranges before each replacement stay valid; equal starts
    // keep the checker's order.
    std::stable_sort(corrections.begin(), corrections.end(),
                     [](const Correction& a, const Correction& b) { return a.range.location > b.range.location; });

    QString s = text;
    for (const Correction& c : corrections) {
        if (c.range.location < 0 || c.range.length < 0 || c.range.location + c.range.length > s.size())
            continue;
        s.replace(c.range.location, c.range.length, c.replacement);
    }
    return s;
}
