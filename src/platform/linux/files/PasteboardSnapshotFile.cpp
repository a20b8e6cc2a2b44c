/*
 * Stores a clipboard copy in one binary file and gives it back later, doing the disk work on a
 * serial queue. keep(), kept() and discard() only queue a job, so they take effect in the order
 * they were called, and results return through the main queue. The jobs carry copies of the path
 * and the callback instead of a pointer to the object. write() and read() must agree on the
 * layout: magic, version, counted digests, then counted items, each with counted pairs of type and
 * data.
 */
#include "platform/linux/files/PasteboardSnapshotFile.h"

#include "platform/FileLocations.h"
#include "platform/MainQueue.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

namespace platform {

namespace {

constexpr quint32 fileMagic = 0x56444342; // "VDCB"
constexpr quint32 fileVersion = 1;
// A bound on what a damaged file can make the reader allocate.
constexpr quint32 maximumCount = 100000;

} // namespace

std::optional<QString> PasteboardSnapshotFile::defaultPath()
{
    // The fallback of the private temporary folder is the system's temporary folder, which may
    // be on disk: the user's clipboard is kept only where the session keeps it in memory.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return std::nullopt;
    const std::optional<QString> folder = privateTemporaryDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/clipboard-before-paste");
}

PasteboardSnapshotFile::PasteboardSnapshotFile(std::optional<QString> path)
    : path_(std::move(path)), queue_(std::make_unique<SerialQueue>(QStringLiteral("pasteboard snapshot file")))
{
}

// Queued jobs finish first, so a copy being kept is not lost at quit. Their callbacks may still
// run on the main queue afterwards.
PasteboardSnapshotFile::~PasteboardSnapshotFile() { queue_->waitUntilIdle(); }

bool PasteboardSnapshotFile::write(const QString& path, const KeptPasteboard& kept)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before the first byte goes out, so the content is at no time readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&file);
    // Pins the encoding of strings and byte arrays, whatever Qt the program is built with. read()
    // has to name the same version, and a change of layout needs a new fileVersion.
    out.setVersion(QDataStream::Qt_6_4);
    out << fileMagic << fileVersion << quint32(kept.transcriptDigests.size());
    for (const QByteArray& digest : kept.transcriptDigests)
        out << digest;
    out << quint32(kept.items.size());
    for (const PasteboardItem& item : kept.items) {
        out << quint32(item.entries.size());
        for (const auto& [type, data] : item.entries)
            out << type << data;
    }
    // QSaveFile buffers: a full folder shows only in the flush, and commit would not say so.
    if (out.status() != QDataStream::Ok || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<KeptPasteboard> PasteboardSnapshotFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0, digests = 0;
    in >> magic >> version >> digests;
    // An empty or very short file leaves zeros in these fields and fails here as well.
    if (magic != fileMagic || version != fileVersion || digests > maximumCount)
        return std::nullopt;
    KeptPasteboard kept;
    // The status test ends the loop at the first failed read, so a count of 90000 in a truncated
    // file does not add 90000 empty digests.
    for (quint32 i = 0; i < digests && in.status() == QDataStream::Ok; ++i) {
        QByteArray digest;
        in >> digest;
        kept.transcriptDigests.append(digest);
    }
    quint32 items = 0;
    in >> items;
    if (items > maximumCount)
        return std::nullopt;
    for (quint32 i = 0; i < items && in.status() == QDataStream::Ok; ++i) {
        quint32 entries = 0;
        in >> entries;
        if (entries > maximumCount)
            return std::nullopt;
        PasteboardItem item;
        for (quint32 j = 0; j < entries && in.status() == QDataStream::Ok; ++j) {
            QString type;
            QByteArray data;
            in >> type >> data;
            item.entries.append({type, data});
        }
        kept.items.append(item);
    }
    // Both too little and too much data reject the whole file; a partly read clipboard is never
    // returned.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return kept;
}

void PasteboardSnapshotFile::keep(const KeptPasteboard& kept, std::function<void(bool)> done)
{
    MainQueue* main = &mainQueue();
    queue_->async([path = path_, kept, done = std::move(done), main] {
        // Without a path nothing is written and `done` still runs, with false.
        const bool written = path && write(*path, kept);
        main->post([done, written] {
            if (done)
                done(written);
        });
    });
}

void PasteboardSnapshotFile::kept(std::function<void(std::optional<KeptPasteboard>)> completion)
{
    MainQueue* main = &mainQueue();
    queue_->async([path = path_, completion = std::move(completion), main] {
        std::optional<KeptPasteboard> kept = path ? read(*path) : std::nullopt;
        main->post([completion, kept] { completion(kept); });
    });
}

void PasteboardSnapshotFile::discard()
{
    // Runs after any keep() queued earlier, so it removes that file instead of racing with its
    // writing.
    queue_->async([path = path_] {
        if (path)
            QFile::remove(*path);
    });
}

} // namespace platform
