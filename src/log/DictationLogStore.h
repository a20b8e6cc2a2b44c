#pragma once

#include "log/DictationLogEntry.h"
#include "platform/BackgroundQueues.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The persisted history of transcripts, newest first and at most 500 long. Lives on the main
// thread; every change is announced there and saved in the background, the whole list at a
// time, to "history.json" in the support folder.
class DictationLogStore : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumEntries = 500;

    // The one store of the application, created on first use (on the main thread).
    static DictationLogStore& shared();

    // Loads the file once. Without a file path the log lives in memory only.
    explicit DictationLogStore(std::optional<QString> fileURL, QObject* parent = nullptr);
    ~DictationLogStore() override;

    const QList<DictationLogEntry>& entries() const { return entries_; }
    const std::optional<QString>& fileURL() const { return fileURL_; }

    // Records a transcript, trimmed; a blank text changes nothing.
    void add(const QString& text);
    // Deletes the entries with this entry's id.
    void remove(const DictationLogEntry& entry);
    void clear();
    // Every text, oldest first, with an empty line between neighbours.
    QString combinedText() const;

    // Blocks until every save queued so far is on disk (quit, tests).
    void waitUntilSaved();

signals:
    void entriesChanged();

private:
    static std::optional<QString> defaultFileURL();
    void load();
    void persist();

    std::optional<QString> fileURL_;
    QList<DictationLogEntry> entries_;
    // Shared with the queued saves: set while a file that could not be read is still in
    // place, so the first save moves it aside instead of overwriting it.
    std::shared_ptr<bool> unreadableFileInPlace_ = std::make_shared<bool>(false);
    platform::SerialQueue ioQueue_{QStringLiteral("com.morvane.quillpane.dictationlog")};
};
