#pragma once

#include "platform/UserDefaults.h"

#include <QMap>

#include <mutex>

// Defaults held in memory only. Installs itself as the process's store while it lives.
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
    QMap<QString, QVariant> values_;
    int removeDomainCount_ = 0;
    platform::UserDefaults* previous_;
};
