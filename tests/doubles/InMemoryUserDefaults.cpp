/*
 * Serves settings from values_, taking one mutex around each access to the values so that calls
 * from several threads do not overlap. It displaces the current store on construction and restores
 * it on destruction.
 */
#include "doubles/InMemoryUserDefaults.h"

InMemoryUserDefaults::InMemoryUserDefaults() : previous_(platform::ServiceSlot<platform::UserDefaults>::tryGet())
{
    platform::installUserDefaults(this);
}

InMemoryUserDefaults::~InMemoryUserDefaults() { platform::installUserDefaults(previous_); }

QVariant InMemoryUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.object(key);
}

bool InMemoryUserDefaults::setObject(const QString& key, const QVariant& value)
{
    std::lock_guard lock(mutex_);
    // Only a refusal gives false; any other outcome counts as success.
    return values_.set(key, value) != platform::UserDefaultsValues::Change::refused;
}

void InMemoryUserDefaults::removeObject(const QString& key)
{
    std::lock_guard lock(mutex_);
    values_.remove(key);
}

void InMemoryUserDefaults::removePersistentDomain()
{
    std::lock_guard lock(mutex_);
    values_.clear();
    // Counts calls, even when there was nothing to clear.
    ++removeDomainCount_;
}

QStringList InMemoryUserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}
