#include "log/DictationLogEntry.h"

#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMsecs = 978307200000LL;
} // namespace

QDateTime DictationLogEntry::dateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + static_cast<qint64>(std::llround(date * 1000.0)), Qt::UTC);
}

double DictationLogEntry::referenceSeconds(const QDateTime& dateTime)
{
    return static_cast<double>(dateTime.toMSecsSinceEpoch() - kReferenceDateMsecs) / 1000.0;
}
