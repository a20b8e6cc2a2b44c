#pragma once

#include "platform/UserDefaults.h"
#include "platform/UserDefaultsValues.h"

#include <mutex>

// Defaults held in memory only, with the values kept as the JSON store keeps them. Installs itself as the process's store
// while it lives.
class InMemoryUserDefaults : public platform::UserDefaults {
public:
    InMemoryUserDefaults();
    ~InMemoryUserDefaults() override;

    QVariant object(const QString& key) const override;
    bool setObject(const QString& key, const QVariant& value) override;
    void removeObject(const QString& key) override;
    void removePersistentDomain() override;
    QStringList keys() const override;

    int removeDomainCount() const { return removeDomainCount_; }

private:
    mutable std::mutex mutex_;
    platform::UserDefaultsValues values_;
    int removeDomainCount_ = 0;
    platform::UserDefaults* previous_;
};
