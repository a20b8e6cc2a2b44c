/*
 * Applies one write to the values in memory; the invalid value is handled before storableForm(),
 * which would refuse it instead of removing the key.
 */
#include "platform/UserDefaultsValues.h"

#include "platform/UserDefaults.h"

namespace platform {

UserDefaultsValues::Change UserDefaultsValues::set(const QString& key, const QVariant& value)
{
    if (!value.isValid())
        return remove(key) ? Change::removed : Change::unchanged;
    const auto stored = UserDefaults::storableForm(value);
    if (!stored)
        return Change::refused;
    values_.insert(key, *stored);
    return Change::stored;
}

} // namespace platform
