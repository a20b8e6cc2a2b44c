#include "log/DictationLogStore.h"

#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogFormat.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

class DictationLogStoreTest : public testing::Test {
protected:
    VirtualMainQueue queue;
    QTemporaryDir dir;
    QString path = dir.path() + "/history.json";

    QByteArray fileBytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<DictationLogEntry> fileEntries() const { return DictationLogFormat::decode(fileBytes()).value_or(QList<DictationLogEntry>{}); }
    static QStringList texts(const QList<DictationLogEntry>& entries)
    {
        QStringList list;
        for (const auto& e : entries)
            list << e.text;
        return list;
    }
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
            json += "{\"id\":\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toUtf8() + "\",\"date\":"
                + QByteArray::number(700000000.0 - i * 0.125, 'f', 3) + ",\"text\":\"old" + QByteArray::number(i) + "\"}";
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
    queue.advance(2.5);
    store.add("second");
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(texts(store.entries()), (QStringList{"second", "word"}));
    EXPECT_EQ(store.entries()[1].dateTime(), QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(store.entries()[0].date - store.entries()[1].date, 2.5);
    EXPECT_NE(store.entries()[0].id, store.entries()[1].id);
    EXPECT_EQ(changed, 2);
    store.waitUntilSaved();
    EXPECT_EQ(fileEntries(), store.entries());
}

TEST_F(DictationLogStoreTest, ABlankTextChangesAndWritesNothing)
{
    DictationLogStore store(path);
    int changed = 0;
    QObject::connect(&store, &DictationLogStore::entriesChanged, [&] { ++changed; });
    store.add(" \n\t \r\n ");
    store.waitUntilSaved();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(DictationLogStoreTest, The501stEntryDropsTheOldest)
{
    DictationLogStore store(path);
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
    ASSERT_EQ(store.entries().size(), 600);
    EXPECT_EQ(store.entries().first().text, "old0");
    EXPECT_EQ(store.entries()[1].date, 700000000.0 - 0.125);
    store.add("new");
    ASSERT_EQ(store.entries().size(), 500);
    EXPECT_EQ(store.entries().first().text, "new");
    EXPECT_EQ(store.entries().last().text, "old498");
    store.waitUntilSaved();
    EXPECT_EQ(fileEntries(), store.entries());
}

TEST_F(DictationLogStoreTest, SavingAgainKeepsIdsAndDatesOfALoadedFile)
{
    const QByteArray original = R"([{"id":"6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f6","date":787654321.123456789,"text":"kept"}])";
    writeFile(original);
    DictationLogStore store(path);
    ASSERT_EQ(store.entries().size(), 1);
    const DictationLogEntry loaded = store.entries().first();
    store.remove(DictationLogEntry{QUuid::createUuid(), 0, "not there"});
    store.waitUntilSaved();
    const QByteArray saved = fileBytes();
    EXPECT_TRUE(saved.contains("\"id\":\"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6\"")) << saved.constData();
    ASSERT_EQ(fileEntries().size(), 1);
    EXPECT_EQ(fileEntries().first(), loaded);
    EXPECT_EQ(fileEntries().first().date, 787654321.123456789);
}

TEST_F(DictationLogStoreTest, RemovingAMissingEntryKeepsTheListAndStillSaves)
{
    DictationLogStore store(path);
    store.add("a");
    store.add("b");
    store.waitUntilSaved();
    ASSERT_TRUE(QFile::remove(path));
    const auto before = store.entries();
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
    int changed = 0;
    QObject::connect(&store, &DictationLogStore::entriesChanged, [&] { ++changed; });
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
    DictationLogStore store(std::nullopt);
    EXPECT_EQ(store.combinedText(), "");
    for (const char* t : {"a", "b", "c"})
        store.add(t);
    EXPECT_EQ(store.combinedText(), "a\n\nb\n\nc");
}

TEST_F(DictationLogStoreTest, ClearWritesAnEmptyArrayAndARestartShowsAnEmptyLog)
{
    {
        DictationLogStore store(path);
        store.add("a");
        store.clear();
        EXPECT_TRUE(store.entries().isEmpty());
    }
    EXPECT_EQ(fileBytes(), "[]");
    DictationLogStore restarted(path);
    EXPECT_TRUE(restarted.entries().isEmpty());
}

TEST_F(DictationLogStoreTest, AFileMissingADateLoadsAsAnEmptyLogAndIsLeftAloneUntilAChange)
{
    const QByteArray damaged = R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","text":"a"}])";
    writeFile(damaged);
    {
        DictationLogStore store(path);
        EXPECT_TRUE(store.entries().isEmpty());
    }
    EXPECT_EQ(fileBytes(), damaged);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"history.json"});
}

TEST_F(DictationLogStoreTest, AnUnreadableFileIsMovedAsideBeforeTheFirstSave)
{
    const QByteArray damaged = "[{\"id\":\"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6\",\"date\":1,\"text\":\"years of dictation\"},";
    writeFile(damaged);
    DictationLogStore store(path);
    EXPECT_TRUE(store.entries().isEmpty());
    store.add("new");
    store.add("newer");
    store.waitUntilSaved();
    EXPECT_EQ(texts(fileEntries()), (QStringList{"newer", "new"}));
    const QStringList aside = QDir(dir.path()).entryList({"history.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside.first(), "history.json.unreadable-20260101T090000Z");
    QFile kept(dir.path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}

TEST_F(DictationLogStoreTest, AnEarlierSetAsideFileIsNotReplaced)
{
    writeFile("not json");
    QFile earlier(path + ".unreadable-20260101T090000Z");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    DictationLogStore store(path);
    store.add("x");
    store.waitUntilSaved();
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
    store.waitUntilSaved();
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(DictationLogStoreShared, LivesInTheSupportFolderWhichItCreates)
{
    VirtualMainQueue queue;
    TemporaryDataFolder data;
    DictationLogStore& store = DictationLogStore::shared();
    EXPECT_EQ(&store, &DictationLogStore::shared());
    EXPECT_EQ(store.fileURL(), data.supportFolder() + "/history.json");
    EXPECT_TRUE(QFileInfo(data.supportFolder()).isDir());
}

} // namespace
