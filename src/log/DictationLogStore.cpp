#include "log/DictationLogStore.h"

#include "log/DictationLogFormat.h"
#include "platform/FileLocations.h"
#include "platform/FileReplacement.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace {

void printLine(const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); }

// Keeps a history that could not be read next to the new one, under a name with the time it
// was set aside, so no dictation is lost to a damaged or foreign file.
std::optional<QString> moveAside(const QString& path, const QDateTime& now)
{
    const auto moved = platform::setAside(path, path + QStringLiteral(".unreadable-")
                                                    + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    if (moved.failure)
        return QStringLiteral("the earlier file could not be set aside (%1)").arg(*moved.failure);
    return std::nullopt;
}

} // namespace

DictationLogStore& DictationLogStore::shared()
{
    static DictationLogStore* const store = [] {
        // Kept for the life of the process; saves still queued at quit are finished first.
        auto* created = new DictationLogStore(defaultFileURL());
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, &DictationLogStore::saveBeforeQuit);
        return created;
    }();
    return *store;
}

std::optional<QString> DictationLogStore::defaultFileURL()
{
    const auto support = platform::supportDirectory();
    if (!support)
        return std::nullopt;
    platform::makePrivateDirectory(*support);
    return *support + QStringLiteral("/history.json");
}

DictationLogStore::DictationLogStore(std::optional<QString> fileURL, QObject* parent)
    : QObject(parent), fileURL_(std::move(fileURL))
{
    startLoading();
}

DictationLogStore::~DictationLogStore() { waitUntilSaved(); }

DictationLogStore::LoadResult DictationLogStore::read(const QString& path)
{
    LoadResult result;
    QFile file(path);
    // A folder in its place is no history to keep aside; saving then fails and says so.
    if (!file.exists() || QFileInfo(path).isDir())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.keepAside = true;
        return result;
    }
    const QByteArray bytes = file.readAll();
    // An empty file holds nothing worth keeping.
    if (bytes.isEmpty())
        return result;
    const auto decoded = DictationLogFormat::decode(bytes);
    if (!decoded) {
        result.keepAside = true;
        return result;
    }
    result.entries = decoded->entries;
    result.skipped = decoded->skipped;
    result.keepAside = decoded->skipped > 0;
    return result;
}

void DictationLogStore::startLoading()
{
    if (!fileURL_)
        return;
    loaded_ = false;
    auto promise = std::make_shared<std::promise<LoadResult>>();
    loading_ = promise->get_future().share();
    // First on the queue, so no save can run before the file has been read.
    ioQueue_.async([promise, path = *fileURL_, weak = QPointer<DictationLogStore>(this)] {
        promise->set_value(read(path));
        platform::mainQueue().post([weak] {
            if (weak)
                weak->finishLoading();
        });
    });
}

void DictationLogStore::finishLoading()
{
    if (loaded_)
        return;
    LoadResult result = loading_.get();
    loaded_ = true;
    if (result.keepAside)
        disk_->unreadableFileInPlace = true;
    if (result.skipped > 0)
        printLine(QStringLiteral("DictationLogStore: left out %1 unreadable %2 of %3; the file as it was is kept "
                                 "next to it (\".unreadable-\" and the time) at the next save.")
                      .arg(result.skipped)
                      .arg(result.skipped == 1 ? QStringLiteral("entry") : QStringLiteral("entries"), *fileURL_));
    const bool merged = !clearedWhileLoading_ && !result.entries.isEmpty();
    const qsizetype before = entries_.size();
    if (merged)
        entries_.append(result.entries);
    // The list is cut only when a change was made through the store meanwhile.
    if (changedWhileLoading_ && entries_.size() > maximumEntries)
        entries_.resize(maximumEntries);
    if (merged) {
        if (entries_.size() > before)
            emit entriesInserted(before, entries_.size() - before);
        emit entriesChanged();
    }
    emit loaded();
    if (savePending_) {
        savePending_ = false;
        persist();
    }
}

void DictationLogStore::waitUntilLoaded()
{
    if (loaded_)
        return;
    loading_.wait();
    finishLoading();
}

void DictationLogStore::changed()
{
    if (!loaded_)
        changedWhileLoading_ = true;
    persist();
}

void DictationLogStore::add(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const double now = DictationLogEntry::referenceSeconds(platform::mainQueue().currentDate());
    entries_.prepend(DictationLogEntry{QUuid::createUuid(), now, trimmed});
    const qsizetype overflow = entries_.size() - maximumEntries;
    if (overflow > 0)
        entries_.resize(maximumEntries);
    emit entriesInserted(0, 1);
    if (overflow > 0)
        emit entriesRemoved(maximumEntries, overflow);
    emit entriesChanged();
    changed();
}

void DictationLogStore::remove(const DictationLogEntry& entry)
{
    // From the end, so each announced index is still the entry's index at that moment.
    bool removed = false;
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        if (entries_[i].id != entry.id)
            continue;
        entries_.removeAt(i);
        removed = true;
        emit entriesRemoved(i, 1);
    }
    if (removed)
        emit entriesChanged();
    changed();
}

void DictationLogStore::clear()
{
    const qsizetype count = entries_.size();
    entries_.clear();
    if (!loaded_)
        clearedWhileLoading_ = true;
    if (count > 0) {
        emit entriesRemoved(0, count);
        emit entriesChanged();
    }
    changed();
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
    if (!loaded_) {
        // Saving now would write the file without its own entries; saved once they are in.
        savePending_ = true;
        return;
    }
    const quint64 generation = ++changeGeneration_;
    // Each save carries its own copy, so the writer never shares the list with the main thread.
    ioQueue_.async([path = *fileURL_, entries = entries_, disk = disk_, now = platform::mainQueue().currentDate(),
                    generation, weak = QPointer<DictationLogStore>(this)] {
        SaveResult result{generation, std::nullopt};
        if (disk->unreadableFileInPlace) {
            result.error = moveAside(path, now);
            if (!result.error)
                disk->unreadableFileInPlace = false;
        }
        // Never overwrite a file that could not be kept aside; the next save tries again.
        if (!result.error)
            result.error = platform::replaceFile(path, DictationLogFormat::encode(entries));
        if (!result.error)
            disk->writtenGeneration = generation;
        platform::mainQueue().post([weak, result] {
            if (weak)
                weak->saveFinished(result);
        });
    });
}

void DictationLogStore::saveFinished(const SaveResult& result)
{
    if (!result.error) {
        savedGeneration_ = std::max(savedGeneration_, result.generation);
        if (!hasUnsavedChanges() && !saveNotice_.isEmpty()) {
            saveNotice_.clear();
            emit saveNoticeChanged();
        }
        return;
    }
    // Each save writes the whole list, so what this one missed goes into the next that succeeds.
    const QString notice = QStringLiteral("⚠️ The Dictate Log cannot be saved to %1 (%2). New transcripts are kept "
                                          "while vantu dictate runs and saved as soon as the file can be written.")
                               .arg(*fileURL_, *result.error);
    if (!saveFailureReported_) {
        saveFailureReported_ = true;
        printLine(QStringLiteral("DictationLogStore: cannot save the Dictate Log to %1 (%2); transcripts are kept in "
                                 "memory and saved at the next save that succeeds.")
                      .arg(*fileURL_, *result.error));
    }
    if (notice != saveNotice_) {
        saveNotice_ = notice;
        emit saveNoticeChanged();
    }
}

void DictationLogStore::waitUntilSaved()
{
    waitUntilLoaded();
    ioQueue_.waitUntilIdle();
}

void DictationLogStore::saveBeforeQuit()
{
    waitUntilSaved();
    // The saves' own results are still on their way to the main thread; the disk state is not.
    if (disk_->writtenGeneration < changeGeneration_) {
        persist();
        ioQueue_.waitUntilIdle();
    }
}
