/*
 * Drives a dictation history store through its public calls and compares three views of it: the
 * list in memory, the signals it sends and the bytes it leaves on disk. Most tests point a store
 * at a history file in a fresh temporary folder, change it, wait for its background work with
 * waitUntilLoaded or waitUntilSaved, and then decode the file themselves. A virtual main queue
 * supplies the time for new entries and delivers a finished load, so tests that watch for notices
 * or late arrivals must also run that queue. The parameterised suites near the end repeat saving
 * at places that refuse it, then make them writable again and expect the kept texts to reach the
 * disk.
 */
#include "log/DictationLogStore.h"

#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogFormat.h"
#include "support/TemporaryDataFolder.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The queue is the first member, so it exists before a test body builds its store and is destroyed
// after that store has gone.
class DictationLogStoreTest : public testing::Test {
protected:
    VirtualMainQueue queue;
    QTemporaryDir dir;
    // Built from dir, so it must stay declared below it. The file itself does not exist until a
    // test writes it or a store saves.
    QString path = dir.path() + "/history.json";

    // A file that is missing or cannot be opened gives the same empty bytes as an empty file, so a
    // test that cares about existence has to ask QFileInfo instead.
    QByteArray fileBytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Undecodable bytes and a valid empty array both come back as an empty list here. Tests that
    // must tell the two apart compare fileBytes().
    QList<DictationLogEntry> fileEntries() const
    {
        const auto decoded = DictationLogFormat::decode(fileBytes());
        return decoded ? decoded->entries : QList<DictationLogEntry>{};
    }
    static QStringList texts(const QList<DictationLogEntry>& entries)
    {
        QStringList list;
        for (const auto& e : entries)
            list << e.text;
        return list;
    }
    // An ASSERT returns from this helper alone, not from the calling test, and needs the void
    // return type. The QFile closes at the end of the scope, so the bytes are flushed before a
    // store opens the path.
    void writeFile(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file of n entries written by other means: lower-case ids, text "old<i>", newest first.
    static QByteArray handWrittenFile(int n)
    {
        QByteArray json = "[";
        for (int i = 0; i < n; ++i) {
            if (i)
                json += ',';
            // Dates fall by an eighth of a second per entry: i = 1 gives 699999999.875. Eighths
            // fit exactly in three decimals and in a double, so tests can compare loaded dates
            // with plain equality.
            json += "{\"id\":\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toUtf8()
                    + "\",\"date\":" + QByteArray::number(700000000.0 - i * 0.125, 'f', 3) + ",\"text\":\"old"
                    + QByteArray::number(i) + "\"}";
        }
        return json + "]";
    }
};

TEST_F(DictationLogStoreTest, AddsTrimmedTextsNewestFirstWithTheCurrentDate)
{
    DictationLogStore store(path);
    int changed = 0;
    QObject::connect(&store, &DictationLogStore::entriesChanged, [&] { ++changed; });
    store.add("  word\n");
    // Moves the virtual clock between the two adds. Without this step both entries could carry the
    // same date and the difference checked below would be 0.
    queue.advance(2.5);
    store.add("second");
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(texts(store.entries()), (QStringList{"second", "word"}));
    // The clock had not been moved when the first text was added, so the older entry, at index 1,
    // carries the queue's start time.
    EXPECT_EQ(store.entries()[1].dateTime(), QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(store.entries()[0].date - store.entries()[1].date, 2.5);
    EXPECT_NE(store.entries()[0].id, store.entries()[1].id);
    EXPECT_EQ(changed, 2);
    store.waitUntilSaved();
    // Compares whole entries and not just texts, so ids and fractional dates must survive the trip
    // through the file as well.
    EXPECT_EQ(fileEntries(), store.entries());
}

TEST_F(DictationLogStoreTest, ABlankTextChangesAndWritesNothing)
{
    DictationLogStore store(path);
    int changed = 0;
    QObject::connect(&store, &DictationLogStore::entriesChanged, [&] { ++changed; });
    // Trimming leaves nothing of this text. The add must then be a complete no-op: no signal, and
    // no file holding an empty array either.
    store.add(" \n\t \r\n ");
    store.waitUntilSaved();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(DictationLogStoreTest, The501stEntryDropsTheOldest)
{
    DictationLogStore store(path);
    // The loop includes 500, so it adds 501 texts, t0 to t500. With the limit of 500 the first
    // one, t0, falls off the end and t1 becomes the last.
    for (int i = 0; i <= 500; ++i)
        store.add("t" + QString::number(i));
    ASSERT_EQ(store.entries().size(), 500);
    EXPECT_EQ(store.entries().first().text, "t500");
    EXPECT_EQ(store.entries().last().text, "t1");
    store.waitUntilSaved();
    const auto saved = fileEntries();
    ASSERT_EQ(saved.size(), 500);
    EXPECT_EQ(saved, store.entries());
}

TEST_F(DictationLogStoreTest, ALongerFileLoadsWholeAndTheNextAddCutsItTo500)
{
    writeFile(handWrittenFile(600));
    DictationLogStore store(path);
    store.waitUntilLoaded();
    // Loading does not apply the limit. Entries beyond 500 stay until a change is made, so merely
    // opening a longer history loses nothing.
    ASSERT_EQ(store.entries().size(), 600);
    EXPECT_EQ(store.entries().first().text, "old0");
    EXPECT_EQ(store.entries()[1].date, 700000000.0 - 0.125);
    store.add("new");
    ASSERT_EQ(store.entries().size(), 500);
    EXPECT_EQ(store.entries().first().text, "new");
    // The new entry takes one of the 500 places and old0 to old498 take the other 499. The 101
    // entries from old499 to old599 are cut.
    EXPECT_EQ(store.entries().last().text, "old498");
    store.waitUntilSaved();
    EXPECT_EQ(fileEntries(), store.entries());
}

TEST_F(DictationLogStoreTest, SavingAgainKeepsIdsAndDatesOfALoadedFile)
{
    // The id is in lower case and the date has more digits than a double can hold, which makes any
    // loss on rewriting visible.
    const QByteArray original =
        R"([{"id":"6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f6","date":787654321.123456789,"text":"kept"}])";
    writeFile(original);
    DictationLogStore store(path);
    store.waitUntilLoaded();
    ASSERT_EQ(store.entries().size(), 1);
    const DictationLogEntry loaded = store.entries().first();
    // Removing an id that is not in the list leaves the entries alone but still causes a save, so
    // the file is rewritten from what was loaded.
    store.remove(DictationLogEntry{QUuid::createUuid(), 0, "not there"});
    store.waitUntilSaved();
    const QByteArray saved = fileBytes();
    // The id is written in upper case whatever the loaded spelling was. It is still the same
    // QUuid, which is why the entry compares equal below.
    EXPECT_TRUE(saved.contains("\"id\":\"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6\"")) << saved.constData();
    ASSERT_EQ(fileEntries().size(), 1);
    EXPECT_EQ(fileEntries().first(), loaded);
    // Both this literal and the number in the file round to the same double. Near this size
    // neighbouring doubles lie about 0.00000012 apart, so a date saved with too few digits would
    // miss it.
    EXPECT_EQ(fileEntries().first().date, 787654321.123456789);
}

TEST_F(DictationLogStoreTest, RemovingAMissingEntryKeepsTheListAndStillSaves)
{
    DictationLogStore store(path);
    store.add("a");
    store.add("b");
    store.waitUntilSaved();
    // With the file gone, its return after the next call proves that a save took place. Had it
    // stayed, an unchanged file would look the same as a rewritten one.
    ASSERT_TRUE(QFile::remove(path));
    const auto before = store.entries();
    // The text matches an existing entry but the id is new, so a removal that compared texts would
    // wrongly drop "a".
    store.remove(DictationLogEntry{QUuid::createUuid(), 0, "a"});
    EXPECT_EQ(store.entries(), before);
    store.waitUntilSaved();
    EXPECT_EQ(fileEntries(), before);
}

TEST_F(DictationLogStoreTest, RemovesByIdKeepingTheOrderOfTheOthers)
{
    DictationLogStore store(path);
    for (const char* t : {"a", "b", "c"})
        store.add(t);
    // Counting starts after the three adds, so the expected 1 belongs to the removal alone.
    int changed = 0;
    QObject::connect(&store, &DictationLogStore::entriesChanged, [&] { ++changed; });
    // The list is c, b, a at this point, so index 1 is the middle entry. Its copy gets a different
    // text to show that the id decides the match.
    DictationLogEntry b = store.entries()[1];
    b.text = "another text, same id";
    store.remove(b);
    EXPECT_EQ(texts(store.entries()), (QStringList{"c", "a"}));
    EXPECT_EQ(changed, 1);
    store.waitUntilSaved();
    EXPECT_EQ(texts(fileEntries()), (QStringList{"c", "a"}));
}

TEST_F(DictationLogStoreTest, CombinedTextIsOldestFirstWithEmptyLinesBetween)
{
    // std::nullopt gives a store without a file. Its list is newest first, c, b, a, so the
    // combined text has to walk it backwards, and an empty list gives an empty string with no
    // separator.
    DictationLogStore store(std::nullopt);
    EXPECT_EQ(store.combinedText(), "");
    for (const char* t : {"a", "b", "c"})
        store.add(t);
    EXPECT_EQ(store.combinedText(), "a\n\nb\n\nc");
}

TEST_F(DictationLogStoreTest, ClearWritesAnEmptyArrayAndARestartShowsAnEmptyLog)
{
    {
        // Nothing waits for the save in this scope, so the check after it holds only if the file
        // is complete by the time the store has been destroyed.
        DictationLogStore store(path);
        store.add("a");
        store.clear();
        EXPECT_TRUE(store.entries().isEmpty());
    }
    // Clearing leaves a valid empty array instead of deleting the file, so the next start reads a
    // history that is empty and not one that is missing.
    EXPECT_EQ(fileBytes(), "[]");
    DictationLogStore restarted(path);
    restarted.waitUntilLoaded();
    EXPECT_TRUE(restarted.isLoaded());
    EXPECT_TRUE(restarted.entries().isEmpty());
}

TEST_F(DictationLogStoreTest, AFileMissingADateLoadsAsAnEmptyLogAndIsLeftAloneUntilAChange)
{
    // Well-formed JSON whose single entry lacks its date, so decoding has no entry to keep.
    const QByteArray damaged = R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","text":"a"}])";
    writeFile(damaged);
    {
        DictationLogStore store(path);
        store.waitUntilLoaded();
        EXPECT_TRUE(store.entries().isEmpty());
    }
    // Loading and destroying the store without a change must not write. The bytes are untouched,
    // and the folder listing shows that no copy was set aside either.
    EXPECT_EQ(fileBytes(), damaged);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"history.json"});
}

TEST_F(DictationLogStoreTest, AnUnreadableFileIsMovedAsideBeforeTheFirstSave)
{
    // An object followed by a comma, with no array around it, so the text as a whole does not
    // parse as JSON.
    const QByteArray damaged =
        "{\"id\":\"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6\",\"date\":1,\"text\":\"years of dictation\"},";
    writeFile(damaged);
    // Lets others read the damaged file, so the permission check at the end can tell a tightened
    // mode from one that was simply carried over.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    DictationLogStore store(path);
    store.waitUntilLoaded();
    EXPECT_TRUE(store.entries().isEmpty());
    store.add("new");
    // A second add shows that the set-aside happens once: the file in place by then is the store's
    // own and must not be moved as well.
    store.add("newer");
    store.waitUntilSaved();
    EXPECT_EQ(texts(fileEntries()), (QStringList{"newer", "new"}));
    const QStringList aside = QDir(dir.path()).entryList({"history.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The suffix is the virtual clock's time in UTC, written compactly without colons. The clock
    // is never advanced here, so the name is predictable.
    EXPECT_EQ(aside.first(), "history.json.unreadable-20260101T090000Z");
    QFile kept(dir.path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    // As private as the log itself, whatever mode the damaged file had.
    EXPECT_EQ(kept.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(DictationLogStoreTest, AnEarlierSetAsideFileIsNotReplaced)
{
    writeFile("not json");
    // This is the name the store would pick at the clock's start time, so the set-aside is forced
    // into a collision.
    QFile earlier(path + ".unreadable-20260101T090000Z");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    DictationLogStore store(path);
    store.add("x");
    store.waitUntilSaved();
    // The earlier file and the newly set-aside one must both be there, so the second needs a
    // different name that still begins with the same prefix.
    EXPECT_EQ(QDir(dir.path()).entryList({"history.json.unreadable-*"}, QDir::Files).size(), 2);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier");
}

TEST_F(DictationLogStoreTest, TheFileIsPrivateToTheUser)
{
    // Also when an earlier file was readable by others.
    writeFile("[]");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    DictationLogStore store(path);
    store.add("secret");
    store.waitUntilSaved();
    // No group or other bits; the "user" bits mirror the owner's for the owner.
    EXPECT_EQ(QFileInfo(path).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(DictationLogStoreTest, WithoutAFileTheLogLivesInMemory)
{
    DictationLogStore store(std::nullopt);
    store.add("a");
    // Waiting must return even though there is no file to write to. The empty folder below shows
    // that the store did not fall back to a file of its own.
    store.waitUntilSaved();
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(DictationLogStoreShared, LivesInTheSupportFolderWhichItCreatesPrivate)
{
    VirtualMainQueue queue;
    TemporaryDataFolder data;
    // The temporary data folder is already in place at this call, so the path the store reports
    // can be compared with it.
    DictationLogStore& store = DictationLogStore::shared();
    EXPECT_EQ(&store, &DictationLogStore::shared());
    EXPECT_EQ(store.fileURL(), data.supportFolder() + "/history.json");
    EXPECT_TRUE(QFileInfo(data.supportFolder()).isDir());
    EXPECT_EQ(QFileInfo(data.supportFolder()).permissions()
                  & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Lets the background read finish while the queue and the temporary folder still exist, since
    // the shared store is not a local of this test.
    store.waitUntilLoaded();
}

// --- A history with a bad entry, read in the background ---

const QByteArray kBadEntryFile =
    R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F1","date":700000003.5,"text":"three"},)"
    R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F2","date":1e999,"text":"date beyond a double"},)"
    R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F3","date":700000002,"text":"two"},)"
    R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F4","date":"yesterday","text":"wrong type"},)"
    R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F5","date":700000001,"text":"one"}])";

// Of the five entries two cannot be used: 1e999 overflows a double, and one date is a string. The
// other three keep their order.
TEST_F(DictationLogStoreTest, OneBadEntryNoLongerHidesTheOthersAndTheFileIsKeptAsideOnce)
{
    writeFile(kBadEntryFile);
    // Capturing starts before the constructor, because the read that reports the bad entries
    // begins there and runs in the background.
    testing::internal::CaptureStderr();
    DictationLogStore store(path);
    store.waitUntilLoaded();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(texts(store.entries()), (QStringList{"three", "two", "one"}));
    EXPECT_NE(said.find("left out 2 unreadable entries of " + path.toStdString()), std::string::npos) << said;
    // One newline means one message for both bad entries together, not a line for each.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(fileBytes(), kBadEntryFile) << "nothing is written before a change";

    store.add("four");
    // The second add repeats the save on a file that is by now complete. A further copy beside it
    // would mean that the need to set the file aside had not been cleared after the first save.
    store.add("five");
    store.waitUntilSaved();
    EXPECT_EQ(texts(fileEntries()), (QStringList{"five", "four", "three", "two", "one"}));
    const QStringList aside = QDir(dir.path()).entryList({"history.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << "kept aside once, not at every save";
    QFile kept(dir.path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), kBadEntryFile);
}

TEST_F(DictationLogStoreTest, TheFileIsReadInTheBackgroundAndArrivesOnTheMainQueue)
{
    writeFile(handWrittenFile(3));
    DictationLogStore store(path);
    int loadedSignals = 0;
    QObject::connect(&store, &DictationLogStore::loaded, [&] { ++loadedSignals; });
    // Nothing was read on the constructing thread; the entries come through the main queue.
    EXPECT_FALSE(store.isLoaded());
    EXPECT_TRUE(store.entries().isEmpty());
    // Runs the virtual queue until the finished read has been handed over. Until then isLoaded()
    // stays false, even if the background thread is already done.
    ASSERT_TRUE(queue.runUntil([&] { return store.isLoaded(); }));
    EXPECT_EQ(texts(store.entries()), (QStringList{"old0", "old1", "old2"}));
    EXPECT_EQ(loadedSignals, 1);
}

TEST_F(DictationLogStoreTest, ATranscriptDeliveredWhileTheFileIsReadGoesInFrontAndOverwritesNothing)
{
    writeFile(handWrittenFile(500));
    DictationLogStore store(path);
    // Added before the queue has run, so the store cannot know the 500 old entries yet. Saving the
    // one-entry list at this point would wipe them from the file.
    store.add("early");
    ASSERT_FALSE(store.isLoaded());
    EXPECT_EQ(texts(store.entries()), QStringList{"early"});
    ASSERT_TRUE(queue.runUntil([&] { return store.isLoaded(); }));
    ASSERT_EQ(store.entries().size(), 500) << "a change was made, so the list is cut";
    EXPECT_EQ(store.entries().first().text, "early");
    EXPECT_EQ(store.entries()[1].text, "old0");
    // One early entry and 500 loaded ones make 501, so the merge drops old499. A load without such
    // a change would keep its full length.
    EXPECT_EQ(store.entries().last().text, "old498");
    store.waitUntilSaved();
    EXPECT_EQ(fileEntries(), store.entries());
}

TEST_F(DictationLogStoreTest, ClearingWhileTheFileIsReadClearsItsEntriesToo)
{
    writeFile(handWrittenFile(3));
    DictationLogStore store(path);
    store.add("early");
    // The entries to clear have not arrived yet, so the store must remember the clear and discard
    // them when they do. "early" goes as well, while "after", added later, has to survive the same
    // load.
    store.clear();
    store.add("after");
    store.waitUntilSaved();
    EXPECT_EQ(texts(store.entries()), QStringList{"after"});
    EXPECT_EQ(texts(fileEntries()), QStringList{"after"});
}

// --- A history that cannot be written ---

// Root writes through any mode, so these stand-ins fail for root too: a folder that is a
// regular file, and a history file that is a folder.
enum class Blocker { folderIsAFile, fileIsAFolder };

// Each case runs the same test body. block() makes saving impossible and unblock() makes it
// possible again, while the store under test lives on in between.
class UnwritableHistory : public DictationLogStoreTest, public testing::WithParamInterface<Blocker> {
protected:
    // The folder case puts the history one level deeper, so that its parent can be replaced by a
    // regular file while the temporary folder itself stays usable.
    QString blockedPath() const
    {
        return GetParam() == Blocker::folderIsAFile ? dir.path() + "/folder/history.json" : path;
    }
    void block()
    {
        if (GetParam() == Blocker::folderIsAFile) {
            // Opening for writing is enough to create the empty file, which then occupies the name
            // that the parent folder would need.
            QFile file(dir.path() + "/folder");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkdir(path));
        }
    }
    // Leaves the place ready for a plain save: the parent folder exists in the first case and the
    // name is free in the second. rmdir succeeds only on an empty folder, so a store that had left
    // something inside would fail here.
    void unblock()
    {
        if (GetParam() == Blocker::folderIsAFile) {
            ASSERT_TRUE(QFile::remove(dir.path() + "/folder"));
            ASSERT_TRUE(QDir().mkdir(dir.path() + "/folder"));
        } else {
            ASSERT_TRUE(QDir().rmdir(path));
        }
    }
};

// Does for a given path what the fixture's fileEntries() does for its own, because blockedPath()
// differs from path in the folder case.
QList<DictationLogEntry> entriesIn(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto decoded = DictationLogFormat::decode(file.readAll());
    return decoded ? decoded->entries : QList<DictationLogEntry>{};
}

TEST_P(UnwritableHistory, KeepsTheTranscriptsSavesThemLaterAndTellsOncePerLaunch)
{
    block();
    DictationLogStore store(blockedPath());
    int noticeChanges = 0;
    QObject::connect(&store, &DictationLogStore::saveNoticeChanged, [&] { ++noticeChanges; });
    testing::internal::CaptureStderr();
    store.add("first");
    store.waitUntilSaved();
    // Waiting for the save does not run the main queue. Draining it here handles whatever the
    // store posted about the outcome before the next step or check.
    queue.runUntilIdle();
    store.add("second");
    store.waitUntilSaved();
    queue.runUntilIdle();
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(store.saveNotice().startsWith("⚠️ The Dictate Log cannot be saved to " + blockedPath()))
        << store.saveNotice().toStdString();
    // Two saves have failed by now, yet the notice changed once: the second failure finds it
    // already set.
    EXPECT_EQ(noticeChanges, 1);
    EXPECT_TRUE(store.hasUnsavedChanges());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "told once, not at every save: " << said;
    EXPECT_NE(said.find("cannot save the Dictate Log to " + blockedPath().toStdString()), std::string::npos) << said;
    EXPECT_EQ(texts(store.entries()), (QStringList{"second", "first"}));

    unblock();
    testing::internal::CaptureStderr();
    // This save must carry the two earlier texts too. They were kept in memory, so the whole list
    // of three goes out at once.
    store.add("third");
    store.waitUntilSaved();
    queue.runUntilIdle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(texts(entriesIn(blockedPath())), (QStringList{"third", "second", "first"}));
    EXPECT_TRUE(store.saveNotice().isEmpty());
    // One change when the notice appeared and one when it was emptied after the successful save.
    EXPECT_EQ(noticeChanges, 2);
    EXPECT_FALSE(store.hasUnsavedChanges());
}

TEST_P(UnwritableHistory, AtQuitTheUnsavedTranscriptsAreTriedOnceMore)
{
    block();
    DictationLogStore store(blockedPath());
    testing::internal::CaptureStderr();
    store.add("only");
    store.waitUntilSaved();
    queue.runUntilIdle();
    testing::internal::GetCapturedStderr();
    unblock();
    // No text is added after unblocking, so the quit call itself has to retry what the failed save
    // left over.
    store.saveBeforeQuit();
    EXPECT_EQ(texts(entriesIn(blockedPath())), QStringList{"only"});
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableHistory, testing::Values(Blocker::folderIsAFile, Blocker::fileIsAFolder),
                         [](const auto& info) {
                             // The returned name becomes part of the test's name, where GoogleTest
                             // accepts only letters, digits and underscores.
                             return info.param == Blocker::folderIsAFile ? "FolderIsAFile" : "FileIsAFolder";
                         });

// The same with the real thing, a read-only file and a read-only folder, as an ordinary user.
enum class ReadOnly { file, folder };

class ReadOnlyHistory : public DictationLogStoreTest, public testing::WithParamInterface<ReadOnly> {};

TEST_P(ReadOnlyHistory, KeepsTheTranscriptsAndSavesThemOnceWritable)
{
    VANTU_RUN_AS_ORDINARY_USER();
    writeFile(handWrittenFile(2));
    // Either mode has to stop the save. Renaming a new file over a read-only one would work in a
    // writable folder, and writing in place would work in a read-only folder, so the cases cover
    // both routes.
    const auto readOnly = GetParam() == ReadOnly::file ? path : dir.path();
    // Kept so that the exact mode can be restored later. For the folder case this also lets the
    // temporary folder be emptied at the end.
    const auto before = QFile::permissions(readOnly);
    ASSERT_TRUE(QFile::setPermissions(
        readOnly,
        before & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther)));
    DictationLogStore store(path);
    store.waitUntilLoaded();
    testing::internal::CaptureStderr();
    store.add("typed but not saved");
    store.waitUntilSaved();
    queue.runUntilIdle();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store.saveNotice().isEmpty());
    EXPECT_NE(said.find("cannot save the Dictate Log"), std::string::npos) << said;
    // The failed save must leave the old content whole: neither truncated nor partly replaced.
    EXPECT_EQ(texts(fileEntries()), (QStringList{"old0", "old1"}));

    ASSERT_TRUE(QFile::setPermissions(readOnly, before));
    store.add("next");
    store.waitUntilSaved();
    queue.runUntilIdle();
    // The text that failed to save earlier goes out with the next one and keeps its place between
    // the new text and the loaded ones.
    EXPECT_EQ(texts(fileEntries()), (QStringList{"next", "typed but not saved", "old0", "old1"}));
    EXPECT_TRUE(store.saveNotice().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyHistory, testing::Values(ReadOnly::file, ReadOnly::folder),
                         [](const auto& info) { return info.param == ReadOnly::file ? "File" : "Folder"; });

} // namespace
