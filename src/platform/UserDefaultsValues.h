#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

// The values of a defaults domain as every store keeps them in memory: what a value becomes
// when it is set, what an invalid one removes, which are refused. Not locked: its owner
// guards it together with whatever else it keeps beside the values.
class UserDefaultsValues {
public:
    enum class Change {
        stored,    // the value (in its stored form) is now the key's
        removed,   // an invalid value took away a key that was there
        unchanged, // an invalid value for a key that was not there
        refused,   // not one of the stored types: nothing changed
    };

    QVariant object(const QString& key) const { return values_.value(key); }
    // An invalid value removes the key.
    Change set(const QString& key, const QVariant& value);
    // True when the key was there.
    bool remove(const QString& key) { return values_.remove(key) > 0; }
    void clear() { values_.clear(); }
    QStringList keys() const { return values_.keys(); }
    const QMap<QString, QVariant>& all() const { return values_; }

private:
    QMap<QString, QVariant> values_;
};

} // namespace platform
