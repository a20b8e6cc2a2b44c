/*
 * Turns number words into digits: plain numbers, years, times, dollar amounts, percentages and
 * decimals. apply() walks over the words and asks rewriteAt() at each position, which tries the
 * readings in a fixed order and returns the new text with the index of the first word it did not
 * take. The parsers share one view of the words, Words, and move on only where joined() finds no
 * mark or line break in between. A position that yields nothing keeps its word, and the walk goes
 * on one word further.
 */
#include "input/text/SpokenNumbers.h"

#include "input/text/TranscriptWords.h"

#include <QHash>
#include <QLocale>

#include <optional>

namespace {

using TranscriptWords::core;

const QHash<QString, int>& smallNumbers()
{
    static const QHash<QString, int> table{
        {QStringLiteral("zero"), 0},      {QStringLiteral("one"), 1},       {QStringLiteral("two"), 2},
        {QStringLiteral("three"), 3},     {QStringLiteral("four"), 4},      {QStringLiteral("five"), 5},
        {QStringLiteral("six"), 6},       {QStringLiteral("seven"), 7},     {QStringLiteral("eight"), 8},
        {QStringLiteral("nine"), 9},      {QStringLiteral("ten"), 10},      {QStringLiteral("eleven"), 11},
        {QStringLiteral("twelve"), 12},   {QStringLiteral("thirteen"), 13}, {QStringLiteral("fourteen"), 14},
        {QStringLiteral("fifteen"), 15},  {QStringLiteral("sixteen"), 16},  {QStringLiteral("seventeen"), 17},
        {QStringLiteral("eighteen"), 18}, {QStringLiteral("nineteen"), 19}, {QStringLiteral("twenty"), 20},
        {QStringLiteral("thirty"), 30},   {QStringLiteral("forty"), 40},    {QStringLiteral("fifty"), 50},
        {QStringLiteral("sixty"), 60},    {QStringLiteral("seventy"), 70},  {QStringLiteral("eighty"), 80},
        {QStringLiteral("ninety"), 90},
    };
    return table;
}

// Kept apart from "hundred", which works inside a group ("three hundred thousand"), while these
// multiply the whole group before them.
const QHash<QString, qint64>& multipliers()
{
    static const QHash<QString, qint64> table{
        {QStringLiteral("thousand"), 1000},
        {QStringLiteral("million"), 1000000},
        {QStringLiteral("billion"), 1000000000},
    };
    return table;
}

// Stops at "ninth" because these are the ordinals that can follow a tens word, as in "twenty
// first".
bool isOrdinal(const QString& word)
{
    static const QStringList ordinals{
        QStringLiteral("first"),   QStringLiteral("second"), QStringLiteral("third"),
        QStringLiteral("fourth"),  QStringLiteral("fifth"),  QStringLiteral("sixth"),
        QStringLiteral("seventh"), QStringLiteral("eighth"), QStringLiteral("ninth"),
    };
    return ordinals.contains(word);
}

// The words as the rules compare them: lower case, without surrounding marks. A word with a
// mark before it or a line break never takes part in a number.
struct Words {
    // A reference, not a copy: the list given to the constructor must outlive this object.
    const QStringList& raw;
    QStringList cores;

    explicit Words(const QStringList& words) : raw(words)
    {
        // A line break gets an empty core, which matches no rule and makes joined() false; the
        // indexes still agree with raw.
        for (const QString& w : words)
            cores.append(TranscriptWords::isLineBreak(w) ? QString() : core(w).toLower());
    }
    qsizetype size() const { return raw.size(); }
    // An index past either end gives an empty string, so the parsers can look ahead without
    // checking the size.
    QString at(qsizetype i) const { return i >= 0 && i < cores.size() ? cores[i] : QString(); }
    // Whether a number may run on from word i to word i + 1: no mark between them.
    bool joined(qsizetype i) const
    {
        // The size test comes first and guards the two lookups after it. "twenty, six" is not
        // joined and stays two numbers.
        return i + 1 < raw.size() && TranscriptWords::trailingMarks(raw[i]).isEmpty()
               && TranscriptWords::leadingMarks(raw[i + 1]).isEmpty() && !cores[i + 1].isEmpty();
    }
    std::optional<int> small(qsizetype i) const
    {
        const auto it = smallNumbers().constFind(at(i));
        if (it == smallNumbers().constEnd())
            return std::nullopt;
        return *it;
    }
};

struct Parsed {
    qint64 value = 0;
    // Also tells where the number's last word is: callers pass next - 1 to joined() to learn
    // whether the following word belongs to it.
    qsizetype next = 0;     // the first word after the number
    bool usedScale = false; // "hundred" or a multiplier: never a year or a time
};

// 0..99 at i: a tens word with an optional unit, or a single word.
std::optional<Parsed> belowHundred(const Words& w, qsizetype i)
{
    const std::optional<int> first = w.small(i);
    if (!first)
        return std::nullopt;
    Parsed p{*first, i + 1, false};
    // A unit is added to a round tens word only: "forty two" is 42, while "ten five" stops at 10
    // and "forty twelve" at 40.
    if (*first >= 20 && *first % 10 == 0 && w.joined(i)) {
        const std::optional<int> unit = w.small(i + 1);
        if (unit && *unit >= 1 && *unit <= 9) {
            p.value += *unit;
            p.next = i + 2;
        }
    }
    return p;
}

// 0..999 at i: "five", "forty two", "three hundred", "three hundred and six".
std::optional<Parsed> belowThousand(const Words& w, qsizetype i)
{
    std::optional<Parsed> p = belowHundred(w, i);
    if (!p)
        return std::nullopt;
    // The count may have two digits: "fifteen hundred" gives 1500.
    if (p->value >= 1 && p->value <= 99 && w.joined(p->next - 1) && w.at(p->next) == u"hundred") {
        p->value *= 100;
        p->usedScale = true;
        const qsizetype hundred = p->next;
        p->next = hundred + 1;
        // Looks past an "and" without taking it. In "three hundred and six" the tail 6 is found
        // and the result is 306; in "three hundred and people" next still points at the "and",
        // which stays in the text.
        qsizetype rest = hundred + 1;
        if (w.joined(hundred) && w.at(rest) == u"and" && w.joined(rest))
            ++rest;
        // With an "and" skipped, both joints were checked above; without one, the joint after
        // "hundred" is checked here.
        if (rest == hundred + 1 ? w.joined(hundred) : true) {
            if (const std::optional<Parsed> tail = belowHundred(w, rest); tail && tail->value > 0) {
                p->value += tail->value;
                p->next = tail->next;
            }
        }
    }
    return p;
}

// A whole cardinal at i: "one thousand five hundred", "two million three hundred thousand".
std::optional<Parsed> cardinal(const Words& w, qsizetype i)
{
    std::optional<Parsed> group = belowThousand(w, i);
    if (!group)
        return std::nullopt;
    Parsed total{0, i, false};
    // The multiplier used last, 0 before the first. Each further one has to be smaller, so
    // "million" may be followed by "thousand" but not the other way round.
    qint64 lastScale = 0;
    while (group) {
        const qsizetype after = group->next;
        const auto scale = multipliers().constFind(w.at(after));
        const bool scales = w.joined(after - 1) && scale != multipliers().constEnd()
                            && (lastScale == 0 || *scale < lastScale) && group->value > 0;
        // The last group has no multiplier of its own and is added as it is: the 500 in "one
        // thousand five hundred".
        if (!scales) {
            total.value += group->value;
            total.next = after;
            total.usedScale = total.usedScale || group->usedScale;
            return total;
        }
        // "two million three hundred thousand": the first round adds 2 * 1000000, the second 300 *
        // 1000, which makes 2300000.
        total.value += group->value * *scale;
        total.usedScale = true;
        total.next = after + 1;
        lastScale = *scale;
        qsizetype rest = after + 1;
        if (!w.joined(after))
            return total;
        // As after "hundred", the "and" is taken only when a number follows it; total.next still
        // points before it.
        if (w.at(rest) == u"and" && w.joined(rest))
            ++rest;
        group = belowThousand(w, rest);
        if (!group && rest != after + 1)
            return total; // "a thousand and ..." with no number after the "and"
    }
    return total;
}

// The locale is fixed, so the separator does not depend on the user's system: 12000 gives
// "12,000".
QString grouped(qint64 value) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(value); }

// "nineteen eighty four", "twenty twenty six", "nineteen oh five".
std::optional<Parsed> year(const Words& w, qsizetype i)
{
    const std::optional<int> century = w.small(i);
    // Starting at 13 keeps the hours out: "twelve thirty" is left for time().
    if (!century || *century < 13 || *century > 20 || !w.joined(i))
        return std::nullopt;
    // "nineteen oh five" is 19 * 100 + 5 = 1905. An "oh" without a unit from 1 to 9 after it makes
    // no year.
    if (w.at(i + 1) == u"oh" && w.joined(i + 1)) {
        const std::optional<int> unit = w.small(i + 2);
        if (unit && *unit >= 1 && *unit <= 9)
            return Parsed{*century * 100 + *unit, i + 3, false};
        return std::nullopt;
    }
    const std::optional<Parsed> rest = belowHundred(w, i + 1);
    // Below ten it is no year: "twenty six" is 26, not 2006.
    if (!rest || rest->value < 10)
        return std::nullopt;
    // The second part may belong to a larger number: "nineteen twenty thousand" is not 1920 but 19
    // and 20,000.
    if (rest->next < w.size() && w.joined(rest->next - 1)
        && (w.at(rest->next) == u"hundred" || multipliers().contains(w.at(rest->next))))
        return std::nullopt;
    return Parsed{*century * 100 + rest->value, rest->next, false};
}

bool isMeridiem(const QString& word) { return word == u"am" || word == u"pm" || word == u"a.m" || word == u"p.m"; }

// The "am"/"pm" at i (one word, or "a m"), and the word after it.
std::optional<std::pair<QString, qsizetype>> meridiem(const Words& w, const QStringList& raw, qsizetype i)
{
    // Taken from the raw word, with the marks cut off its end alone: "p.m." becomes "p.m", is
    // recognised, and loses its inner dot to give "pm".
    QString word = raw.value(i).toLower();
    while (word.endsWith(u'.') || word.endsWith(u','))
        word.chop(1);
    if (isMeridiem(word))
        return std::pair{word.remove(u'.'), i + 1};
    // The letters said apart take two words, so the index returned is one further on.
    if ((w.at(i) == u"a" || w.at(i) == u"p") && w.joined(i) && w.at(i + 1) == u"m")
        return std::pair{w.at(i) + u'm', i + 2};
    return std::nullopt;
}

// What replaces a run of words, and the index of the first word after that run.
struct Rewrite {
    QString text;
    qsizetype next;
};

// "three thirty", "three oh five pm", "seven pm", "seven o'clock".
std::optional<Rewrite> time(const Words& w, const QStringList& raw, qsizetype i)
{
    const std::optional<int> hour = w.small(i);
    if (!hour || *hour < 1 || *hour > 12)
        return std::nullopt;
    QString text = QString::number(*hour);
    qsizetype next = i + 1;
    bool minutes = false;
    // The zero said as "oh" is written out: "three oh five" gives "3:05".
    if (w.joined(i) && w.at(i + 1) == u"oh" && w.joined(i + 1)) {
        const std::optional<int> unit = w.small(i + 2);
        if (!unit || *unit < 1 || *unit > 9)
            return std::nullopt;
        text += QStringLiteral(":0") + QString::number(*unit);
        next = i + 3;
        minutes = true;
    } else if (w.joined(i)) {
        // Minutes run from 10 to 59, so "three five" and "three seventy" are no times.
        if (const std::optional<Parsed> m = belowHundred(w, i + 1); m && m->value >= 10 && m->value <= 59) {
            text += u':' + QString::number(m->value);
            next = m->next;
            minutes = true;
        }
    }
    // next - 1 is the last word taken, be it the hour or the minutes, so "seven pm" and "three
    // thirty pm" both pass here.
    if (w.joined(next - 1)) {
        if (const auto suffix = meridiem(w, raw, next)) {
            return Rewrite{text + u' ' + suffix->first, suffix->second};
        }
        if (!minutes && w.at(next) == u"o'clock")
            return Rewrite{text + QStringLiteral(" o'clock"), next + 1};
    }
    // An hour with neither minutes nor a suffix is no time; the caller then reads it as a plain
    // number.
    if (minutes)
        return Rewrite{text, next};
    return std::nullopt;
}

// The number at i written out, with the words it took; none where words are better.
std::optional<Rewrite> rewriteAt(const Words& w, const QStringList& raw, qsizetype i)
{
    if (!w.small(i))
        return std::nullopt;
    // Years and times go before the plain number, which would stop after their first part:
    // "nineteen eighty four" would come out as 19 and 84. Their first words, 13 to 20 and 1 to 12,
    // do not overlap.
    if (const std::optional<Parsed> y = year(w, i))
        return Rewrite{QString::number(y->value), y->next};
    if (const std::optional<Rewrite> t = time(w, raw, i))
        return t;
    const std::optional<Parsed> n = cardinal(w, i);
    if (!n)
        return std::nullopt;
    // A mark after the number cuts it off from the word that follows, so no unit is looked for
    // there.
    const bool continues = w.joined(n->next - 1);
    const QString after = continues ? w.at(n->next) : QString();
    if (isOrdinal(after))
        return std::nullopt; // "twenty first": an ordinal is a word
    // Units are handled before the limit of ten below, so small amounts become digits too: "five
    // dollars" gives "$5".
    if (after == u"dollars" || after == u"dollar") {
        QString amount = u'$' + grouped(n->value);
        qsizetype next = n->next + 1;
        // "... dollars and fifty cents"
        if (w.joined(n->next) && w.at(next) == u"and" && w.joined(next)) {
            // The amount must be closed by "cents" or "cent"; otherwise the "and" and what follows
            // stay in the text.
            const std::optional<Parsed> cents = belowHundred(w, next + 1);
            if (cents && w.joined(cents->next - 1) && (w.at(cents->next) == u"cents" || w.at(cents->next) == u"cent")) {
                // Padded to two places: "five dollars and five cents" gives "$5.05", not "$5.5".
                amount += u'.' + QString::number(cents->value).rightJustified(2, u'0');
                next = cents->next + 1;
            }
        }
        return Rewrite{amount, next};
    }
    if (after == u"percent")
        return Rewrite{grouped(n->value) + u'%', n->next + 1};
    if (after == u"point" && w.joined(n->next)) {
        // Collected as text, so that zeros count: "two point zero five" gives "2.05".
        QString digits;
        qsizetype k = n->next + 1;
        for (; k < w.size(); ++k) {
            const std::optional<int> d = w.small(k);
            // Decimals are said one digit at a time; a word above nine or a mark after the
            // previous digit ends them.
            if (!d || *d > 9 || (k > n->next + 1 && !w.joined(k - 1)))
                break;
            digits += QString::number(*d);
        }
        // Without a digit after "point" the number is treated as a plain one and "point" stays a
        // word.
        if (!digits.isEmpty())
            return Rewrite{grouped(n->value) + u'.' + digits, k};
    }
    // Zero to ten stay words when no unit, time or decimal claimed them: "ten" stays, "eleven"
    // becomes 11.
    if (n->value <= 10)
        return std::nullopt;
    // Four digits stand alone, so "two thousand and five" reads as the year it mostly is.
    return Rewrite{n->value < 10000 ? QString::number(n->value) : grouped(n->value), n->next};
}

} // namespace

QString SpokenNumbers::apply(const QString& text)
{
    const QStringList raw = TranscriptWords::split(text);
    const Words w(raw);
    QStringList out;
    for (qsizetype i = 0; i < raw.size();) {
        // Words strips the marks, so a number with an opening mark would look like a bare one
        // there; the raw word has to be asked.
        const bool startsClean = TranscriptWords::leadingMarks(raw[i]).isEmpty();
        const std::optional<Rewrite> r = startsClean ? rewriteAt(w, raw, i) : std::nullopt;
        if (!r) {
            out.append(raw[i]);
            ++i;
            continue;
        }
        // The marks after the last word taken stay ("fifteen," -> "15,").
        out.append(r->text + TranscriptWords::trailingMarks(raw[r->next - 1]));
        // A rewrite takes at least one word, so the index moves forward on both paths and the loop
        // ends.
        i = r->next;
    }
    return TranscriptWords::join(out);
}
