#include "log/DictationLogStore.h"

#include "log/DictationLogFormat.h"
#include "platform/MainQueue.h"
#include "speechservice/ASRServiceInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Keeps a history that could not be read next to the new one, under a name with the time it
// was set aside, so no dictation is lost to a damaged or foreign file.
bool moveAside(const QString& path, const QDateTime& now)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString stem = path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = stem;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target);
}

void write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(kOwnerOnly);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

} // namespace

DictationLogStore& DictationLogStore::shared()
{
    static DictationLogStore* const store = [] {
        // Kept for the life of the process; saves still queued at quit are finished first.
        auto* created = new DictationLogStore(defaultFileURL());
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, &DictationLogStore::waitUntilSaved);
        return created;
    }();
    return *store;
}

std::optional<QString> DictationLogStore::defaultFileURL()
{
    const auto support = ASRServiceInstaller::supportDirectory();
    if (!support)
        return std::nullopt;
    QDir().mkpath(*support);
    return *support + QStringLiteral("/history.json");
}

DictationLogStore::DictationLogStore(std::optional<QString> fileURL, QObject* parent)
    : QObject(parent), fileURL_(std::move(fileURL))
{
    load();
}

DictationLogStore::~DictationLogStore() { waitUntilSaved(); }

void DictationLogStore::load()
{
    if (!fileURL_)
        return;
    QFile file(*fileURL_);
    if (!file.exists())
        return;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (const auto decoded = DictationLogFormat::decode(bytes)) {
            entries_ = *decoded;
            return;
        }
        // An empty file holds nothing worth keeping.
        if (bytes.isEmpty())
            return;
    }
    *unreadableFileInPlace_ = true;
}

void DictationLogStore::add(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const double now = DictationLogEntry::referenceSeconds(platform::mainQueue().currentDate());
    entries_.prepend(DictationLogEntry{QUuid::createUuid(), now, trimmed});
    if (entries_.size() > maximumEntries)
        entries_.resize(maximumEntries);
    emit entriesChanged();
    persist();
}

void DictationLogStore::remove(const DictationLogEntry& entry)
{
    const qsizetype removed = entries_.removeIf([&](const DictationLogEntry& e) { return e.id == entry.id; });
    if (removed > 0)
        emit entriesChanged();
    persist();
}

void DictationLogStore::clear()
{
    const bool hadEntries = !entries_.isEmpty();
    entries_.clear();
    if (hadEntries)
        emit entriesChanged();
    persist();
}

QString DictationLogStore::combinedText() const
{
    QStringList texts;
    texts.reserve(entries_.size());
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        texts.append(it->text);
    return texts.join(QStringLiteral("\n\n"));
}

void DictationLogStore::persist()
{
    if (!fileURL_)
        return;
    // Each save carries its own copy, so the writer never shares the list with the main thread.
    ioQueue_.async([path = *fileURL_, entries = entries_, unreadable = unreadableFileInPlace_,
                    now = platform::mainQueue().currentDate()] {
        if (*unreadable) {
            if (!moveAside(path, now))
                return; // never overwrite it; the next save tries again
            *unreadable = false;
        }
        write(path, DictationLogFormat::encode(entries));
    });
}

void DictationLogStore::waitUntilSaved() { ioQueue_.waitUntilIdle(); }
