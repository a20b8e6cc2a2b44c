#include "doubles/InMemoryUserDefaults.h"

InMemoryUserDefaults::InMemoryUserDefaults() : previous_(platform::ServiceSlot<platform::UserDefaults>::tryGet())
{
    platform::installUserDefaults(this);
}

InMemoryUserDefaults::~InMemoryUserDefaults() { platform::installUserDefaults(previous_); }

QVariant InMemoryUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool InMemoryUserDefaults::setObject(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        removeObject(key);
        return true;
    }
    const auto stored = storableForm(value);
    if (!stored)
        return false;
    std::lock_guard lock(mutex_);
    values_.insert(key, *stored);
    return true;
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
    ++removeDomainCount_;
}

QStringList InMemoryUserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}
