#pragma once

#include "platform/ServiceSlot.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace platform {

// The user-defaults store of the application's domain. Values are typed: bool, qlonglong,
// double, QString, QDateTime or QByteArray. object() gives an invalid QVariant when the key
// is absent, and the stored type is preserved (a string stays a string).
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual QVariant object(const QString& key) const = 0;
    // An invalid value removes the key; a value of another type is refused (returns false).
    virtual bool setObject(const QString& key, const QVariant& value) = 0;
    virtual void removeObject(const QString& key) = 0;
    // Forgets every key of the domain and removes its file.
    virtual void removePersistentDomain() = 0;
    virtual QStringList keys() const = 0;

    // The stored string; a stored number is given as its decimal text, anything else as none.
    std::optional<QString> stringForKey(const QString& key) const;
    // The platform's Boolean conversion: a Boolean as is, a number when not zero, a string
    // that starts (after blanks) with Y, y, T, t or a non-zero digit; everything else false.
    bool boolForKey(const QString& key) const;
    // A stored integer, or a double cut to an integer; none otherwise, and none for a double
    // beyond the range of 64-bit integers.
    std::optional<qlonglong> integerForKey(const QString& key) const;
    // The double cut towards zero, when the result fits in 64 bits (not for NaN or infinity).
    static std::optional<qlonglong> integerFromDouble(double value);

    // The value in its stored form (any integer type becomes qlonglong), or none when it is
    // not one of the six supported types.
    static std::optional<QVariant> storableForm(const QVariant& value);
    static QString domainName() { return QStringLiteral("com.morvane.quillpane"); }
};

inline UserDefaults& userDefaults() { return ServiceSlot<UserDefaults>::get(); }
inline void installUserDefaults(UserDefaults* defaults) { ServiceSlot<UserDefaults>::set(defaults); }

} // namespace platform
