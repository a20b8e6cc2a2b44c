#include "log/DictationLogEntry.h"

#include <algorithm>
#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMsecs = 978307200000LL;
} // namespace

QDateTime DictationLogEntry::dateTime() const
{
    // A date read from a file can be any finite double; beyond about 270,000 years either way
    // it is shown at that bound instead of overflowing the millisecond count.
    constexpr double kLimitMsecs = 8.64e15;
    const double msecs = std::clamp(std::round(date * 1000.0), -kLimitMsecs, kLimitMsecs);
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + static_cast<qint64>(std::isnan(msecs) ? 0.0 : msecs),
                                          Qt::UTC);
}

double DictationLogEntry::referenceSeconds(const QDateTime& dateTime)
{
    return static_cast<double>(dateTime.toMSecsSinceEpoch() - kReferenceDateMsecs) / 1000.0;
}
