#pragma once

#include "platform/UserDefaults.h"
#include "platform/UserDefaultsValues.h"

#include <QJsonObject>
#include <QMap>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// The defaults domain as one JSON file. Each value is an object naming its type, so types
// survive the round trip: {"soundEnabled": {"bool": true}, "autoCloseDelay": {"integer": 3}}.
// Plain JSON values written by hand read as what they are ("soundEnabled": false a Boolean,
// 3 an integer, 2.5 a double, "en" a string) and are written back in the typed form.
// Reads come from memory; writes replace the file atomically on a writer thread of its own,
// so callers on the main thread never wait for the disk. A file that cannot be read or parsed
// reads as empty and is moved aside before the first write instead of being overwritten.
class JsonUserDefaults : public UserDefaults {
public:
    explicit JsonUserDefaults(QString filePath);
    ~JsonUserDefaults() override;

    // The domain's file in the user's config folder.
    static QString defaultFilePath();

    QVariant object(const QString& key) const override;
    bool setObject(const QString& key, const QVariant& value) override;
    void removeObject(const QString& key) override;
    void removePersistentDomain() override;
    QStringList keys() const override;

    // Blocks until every change made so far is on disk (quit, tests).
    void flush();

    QString filePath() const { return filePath_; }
    // Where an unreadable file was moved, once it has been.
    QString setAsidePath() const;

private:
    enum class Pending { none, write, remove };
    void load();
    void schedule(Pending what);
    void writerLoop();
    // `root` holds the values that could not be read, kept as they were.
    void writeSnapshot(const QMap<QString, QVariant>& values, QJsonObject root);
    void removeFile();

    const QString filePath_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    UserDefaultsValues values_;
    // Values in the file that read as absent (null, lists, unknown forms), written back unchanged.
    QJsonObject unreadable_;
    Pending pending_ = Pending::none;
    quint64 generation_ = 0;
    quint64 written_ = 0;
    bool stopping_ = false;
    bool mustSetAside_ = false;
    QString setAsidePath_;
    std::thread writer_;
};

} // namespace platform
