/*
 * Converts between the QVariants a store holds and the types callers ask for. The getters fetch
 * through the virtual object() and switch on the stored type, so an absent key, which gives an
 * invalid QVariant, ends in the default branch. storableForm() works the other way for values
 * about to be stored, narrowing the many number types to two, which is why the getters need only
 * LongLong and Double cases.
 */
#include "platform/UserDefaults.h"

#include <QDateTime>

namespace platform {

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    // A stored true reads as "1" and false as "0"; dates and byte arrays give none.
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble());
    case QMetaType::Bool:
        return QString::number(v.toBool() ? 1 : 0);
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return false;
        // Only the first character after the blanks counts: " yes" and "1x" are true, while "01"
        // and "-1" are false.
        const QChar c = s.front();
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    default:
        return false;
    }
}

std::optional<qlonglong> UserDefaults::integerForKey(const QString& key) const
{
    // Strings are not parsed: a stored "42" gives none, and so does a Boolean.
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return integerFromDouble(v.toDouble());
    default:
        return std::nullopt;
    }
}

std::optional<qlonglong> UserDefaults::integerFromDouble(double value)
{
    // -2^63 is exact as a double, 2^63 is the first value past the range; NaN fails both.
    constexpr double lowest = -9223372036854775808.0;
    constexpr double pastHighest = 9223372036854775808.0;
    // The test must come before the cast, which is undefined for a double out of range. Within it
    // 3.9 gives 3 and -3.9 gives -3.
    if (!(value >= lowest && value < pastHighest))
        return std::nullopt;
    return static_cast<qlonglong>(value);
}

std::optional<QVariant> UserDefaults::storableForm(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return QVariant(value.toLongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    // An invalid QVariant ends here too, so a caller for whom it means removal must test for it
    // first.
    default:
        return std::nullopt;
    }
}

} // namespace platform
