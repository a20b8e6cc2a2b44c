/*
 * Walks two version strings side by side, ordering paired digit runs by value and anything else by
 * the first differing character.
 */
#include "maintenance/NumericVersion.h"

namespace {

// Compares two runs of digits by value without converting them, so any length works.
int compareDigitRuns(QStringView a, QStringView b)
{
    auto stripZeros = [](QStringView s) {
        qsizetype i = 0;
        // Stops before the last digit, so "000" becomes "0" rather than an empty run.
        while (i + 1 < s.size() && s[i] == u'0')
            ++i;
        return s.mid(i);
    };
    a = stripZeros(a);
    b = stripZeros(b);
    // Without leading zeros the longer run is the larger number, so 10 beats 9 on length alone.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int compareVersionsNumerically(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            if (int c = compareDigitRuns(QStringView(a).mid(i, ei - i), QStringView(b).mid(j, ej - j)); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // All shared parts were equal, so leftover text ranks later: 1.2.0 comes after 1.2.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
