/*
 * Checks that clipboard contents survive a round trip through a file, and that a damaged, missing
 * or unplaced file counts as nothing kept. The static write, read and defaultPath are tested
 * directly, then an object that queues keep, kept and discard in the background and answers
 * through the virtual main queue. One sample serves the write and read tests.
 */
#include "platform/linux/files/PasteboardSnapshotFile.h"

#include "doubles/VirtualMainQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

namespace {

PasteboardItem itemOf(std::initializer_list<QPair<QString, QByteArray>> entries)
{
    PasteboardItem item;
    item.entries = entries;
    return item;
}

// The sample holds the awkward cases: text outside ASCII, an entry with an empty value, several
// entries in one item, and two 32-byte digests.
KeptPasteboard sample()
{
    QByteArray binary;
    // Since 7 and 256 share no factor, i * 7 cut to a char runs through all 256 byte values, zero
    // included, so a reader that stops at a zero byte would fail.
    for (int i = 0; i < 300000; ++i)
        binary.append(char(i * 7));
    return KeptPasteboard{{itemOf({{"text/html", "<b>ünï</b>"}, {"text/plain", "ünï"}, {"application/x-empty", ""}}),
                           itemOf({{"image/png", binary}})},
                          {QByteArray(32, 'a'), QByteArray(32, 'b')}};
}

TEST(PasteboardSnapshotFile, whatIsWrittenReadsBackTheSameAndOnlyTheUserMayReadIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept");
    ASSERT_TRUE(PasteboardSnapshotFile::write(path, sample()));
    EXPECT_EQ(PasteboardSnapshotFile::read(path), sample());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PasteboardSnapshotFile, aDamagedOrMissingFileReadsAsNothingKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept");
    EXPECT_FALSE(PasteboardSnapshotFile::read(path));
    ASSERT_TRUE(PasteboardSnapshotFile::write(path, sample()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    // The cuts leave an empty file, a few bytes at the start, a part of the contents, and
    // everything but the last byte.
    for (qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(40), whole.size() - 1}) {
        file.resize(0);
        // Shrinking the file does not move the write position, so it is set back by hand. The
        // flush then matters because read() opens the path separately.
        file.seek(0);
        file.write(whole.left(cut));
        file.flush();
        EXPECT_FALSE(PasteboardSnapshotFile::read(path)) << "cut at " << cut;
    }
    file.resize(0);
    file.seek(0);
    // Nothing follows the count, so the reader has to refuse it by the data that is really there.
    file.write(QByteArray::fromHex("56444342000000017fffffff")); // claims two billion digests
    file.flush();
    EXPECT_FALSE(PasteboardSnapshotFile::read(path));
}

TEST(PasteboardSnapshotFile, keepsOnlyInThePrivateRuntimeFolder)
{
    QTemporaryDir runtime;
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(PasteboardSnapshotFile::defaultPath(), runtime.path() + "/vantu dictate/clipboard-before-paste");
    qunsetenv("XDG_RUNTIME_DIR"); // the fallback temporary folder may be on disk
    EXPECT_FALSE(PasteboardSnapshotFile::defaultPath());
    qputenv("XDG_RUNTIME_DIR", before);
}

TEST(PasteboardSnapshotFile, keepReadAndDiscardRunInOrderAndAnswerOnTheMainQueue)
{
    VirtualMainQueue queue;
    QTemporaryDir dir;
    PasteboardSnapshotFile file(dir.filePath("kept"));
    std::optional<bool> kept;
    file.keep(sample(), [&](bool ok) { kept = ok; });
    // The outer optional tells whether an answer came, the inner one whether anything was kept.
    std::optional<std::optional<KeptPasteboard>> read;
    file.kept([&](std::optional<KeptPasteboard> k) { read = k; });
    // Waiting for the read alone is enough: its answer comes after that of the write queued before
    // it.
    ASSERT_TRUE(queue.runUntil([&] { return read.has_value(); }));
    EXPECT_EQ(kept, true);
    EXPECT_EQ(*read, sample());
    file.discard();
    // Discard gives no answer, so the test waits for the background work before it looks for the
    // file.
    file.waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("kept")));

    // Without a path, as when defaultPath() finds no runtime folder, keep still answers, with
    // false.
    PasteboardSnapshotFile nowhere(std::nullopt);
    std::optional<bool> keptNowhere;
    nowhere.keep(sample(), [&](bool ok) { keptNowhere = ok; });
    ASSERT_TRUE(queue.runUntil([&] { return keptNowhere.has_value(); }));
    EXPECT_EQ(keptNowhere, false);
}

} // namespace
