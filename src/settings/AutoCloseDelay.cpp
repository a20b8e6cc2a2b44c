/*
 * Maps each auto-close choice to its stored integer, its label and its delay; rawValue holds the
 * numbers, and the other conversions build on it.
 */
#include "settings/AutoCloseDelay.h"

#include <ostream>

const QList<AutoCloseDelay>& AutoCloseDelay::allCases()
{
    static const QList<AutoCloseDelay> cases{off,          skipWidget,  oneSecond,  twoSeconds,
                                             threeSeconds, fourSeconds, fiveSeconds};
    return cases;
}

std::optional<AutoCloseDelay> AutoCloseDelay::fromRawValue(qlonglong rawValue)
{
    // Searches by raw value rather than by position, so a case must be in allCases to be read
    // back: -1 gives skipWidget, 6 gives none.
    for (AutoCloseDelay delay : allCases()) {
        if (delay.rawValue() == rawValue)
            return delay;
    }
    return std::nullopt;
}

int AutoCloseDelay::rawValue() const
{
    switch (value_) {
    case off:
        return 0;
    case skipWidget:
        return -1;
    case oneSecond:
        return 1;
    case twoSeconds:
        return 2;
    case threeSeconds:
        return 3;
    case fourSeconds:
        return 4;
    case fiveSeconds:
        return 5;
    }
    return 0;
}

QString AutoCloseDelay::displayName() const
{
    switch (value_) {
    case off:
        return QStringLiteral("Don't close");
    case skipWidget:
        return QStringLiteral("Skip widget");
    case oneSecond:
        return QStringLiteral("1 second");
    // Covers two to five seconds, as in "3 seconds"; one second has its own label for the
    // singular.
    default:
        return QString::number(rawValue()) + QStringLiteral(" seconds");
    }
}

std::optional<double> AutoCloseDelay::seconds() const
{
    // Without this check, skipWidget would come out as a delay of -1 second and off as 0.
    if (value_ == off || value_ == skipWidget)
        return std::nullopt;
    return static_cast<double>(rawValue());
}

std::ostream& operator<<(std::ostream& out, AutoCloseDelay delay) { return out << delay.rawValue(); }
