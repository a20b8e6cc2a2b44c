#pragma once

#include "log/DictationLogEntry.h"
#include "platform/BackgroundQueues.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

// The persisted history of transcripts, newest first and at most 500 long. Lives on the main
// thread; every change is announced there and saved in the background, the whole list at a
// time, to "history.json" in the support folder. The file is read in the background too, so
// a long history never holds up the main thread.
class DictationLogStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString saveNotice READ saveNotice NOTIFY saveNoticeChanged)

public:
    static constexpr qsizetype maximumEntries = 500;

    // The one store of the application, created on first use (on the main thread). The
    // application touches it at launch so the history is read by the first delivery.
    static DictationLogStore& shared();

    // Starts reading the file in the background. Without a file path the log lives in
    // memory only. Transcripts added before the file is read go in front of its entries.
    explicit DictationLogStore(std::optional<QString> fileURL, QObject* parent = nullptr);
    ~DictationLogStore() override;

    const QList<DictationLogEntry>& entries() const { return entries_; }
    const std::optional<QString>& fileURL() const { return fileURL_; }
    // Whether the file's entries are in the list (always, without a file).
    bool isLoaded() const { return loaded_; }

    // Records a transcript, trimmed; a blank text changes nothing.
    void add(const QString& text);
    // Deletes the entries with this entry's id.
    void remove(const DictationLogEntry& entry);
    void clear();
    // Every text, oldest first, with an empty line between neighbours.
    QString combinedText() const;

    // Empty while the file holds the list; otherwise a notice, beginning with the warning
    // sign, that the log cannot be saved and its newest changes are kept in memory until a
    // save succeeds. For the log window.
    const QString& saveNotice() const { return saveNotice_; }
    // Changes made since the last save that reached the disk.
    bool hasUnsavedChanges() const { return savedGeneration_ < changeGeneration_ || savePending_; }

    // Blocks until the file is read and its entries are in the list (quit, tests).
    void waitUntilLoaded();
    // Blocks until the file is read and every save queued so far has run (quit, tests).
    void waitUntilSaved();
    // At quit: one more try for changes that could not be saved yet, then waits for it.
    void saveBeforeQuit();

signals:
    void entriesChanged();
    // Finer announcements of the same changes, made before entriesChanged, for lists that
    // update one row at a time: `count` entries now at `first`, or `count` entries that were
    // at `first` (indices as they were just before that announcement) are gone.
    void entriesInserted(qsizetype first, qsizetype count);
    void entriesRemoved(qsizetype first, qsizetype count);
    // The file's entries are in the list.
    void loaded();
    void saveNoticeChanged();

private:
    struct LoadResult {
        QList<DictationLogEntry> entries;
        qsizetype skipped = 0;
        // A file is in place that must be kept aside before it is overwritten.
        bool keepAside = false;
    };
    struct SaveResult {
        quint64 generation = 0;
        std::optional<QString> error;
    };

    static std::optional<QString> defaultFileURL();
    static LoadResult read(const QString& path);
    void startLoading();
    void finishLoading();
    void changed();
    void persist();
    void saveFinished(const SaveResult& result);

    std::optional<QString> fileURL_;
    QList<DictationLogEntry> entries_;
    bool loaded_ = true;
    std::shared_future<LoadResult> loading_;
    // Made while the file was still being read.
    bool clearedWhileLoading_ = false;
    bool changedWhileLoading_ = false;
    bool savePending_ = false;

    quint64 changeGeneration_ = 0;
    quint64 savedGeneration_ = 0;
    QString saveNotice_;
    bool saveFailureReported_ = false;

    // Shared with the queued saves.
    struct DiskState {
        // Set while a file that could not be read in full is still in place, so the first
        // save moves it aside instead of overwriting it.
        std::atomic<bool> unreadableFileInPlace{false};
        // The last change that reached the disk.
        std::atomic<quint64> writtenGeneration{0};
    };
    std::shared_ptr<DiskState> disk_ = std::make_shared<DiskState>();
    platform::SerialQueue ioQueue_{QStringLiteral("com.morvane.quillpane.dictationlog")};
};
