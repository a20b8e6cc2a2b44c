// The JSON store and the tests' in-memory store take and give back the same values, so what
// a test learns from the double holds for the file the user has.
#include "doubles/InMemoryUserDefaults.h"
#include "platform/linux/files/JsonUserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The name becomes the last part of the test's name through the generator below, so it must be
// unique in the table and hold only letters, digits and underscores.
struct StoreCase {
    const char* name;
    QVariant value;
};

class BothStores : public ::testing::TestWithParam<StoreCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(BothStores, TakeAndGiveBackTheSameValue)
{
    platform::JsonUserDefaults json(dir.filePath("defaults.json"));
    InMemoryUserDefaults memory;
    const QVariant value = GetParam().value;
    // Both stores start with a value under the key, so a set that replaces, removes or refuses
    // leaves a different state behind, and the two can be compared on it.
    ASSERT_TRUE(json.setObject("key", QStringLiteral("before")));
    ASSERT_TRUE(memory.setObject("key", QStringLiteral("before")));

    EXPECT_EQ(json.setObject("key", value), memory.setObject("key", value));
    const QVariant fromJson = json.object("key"), fromMemory = memory.object("key");
    // QVariant compares numbers across types, so 7 and 7u are equal to it. The type is checked
    // apart, or a store that gave back an unsigned number as a signed one would pass.
    EXPECT_EQ(fromJson.typeId(), fromMemory.typeId());
    EXPECT_EQ(fromJson, fromMemory);
    EXPECT_EQ(json.keys(), memory.keys());
}

INSTANTIATE_TEST_SUITE_P(
    Values, BothStores,
    ::testing::Values(StoreCase{"Bool", QVariant(true)}, StoreCase{"Int", QVariant(7)},
                      StoreCase{"UnsignedInt", QVariant(7u)}, StoreCase{"LongLong", QVariant(qlonglong(1) << 60)},
                      StoreCase{"Double", QVariant(2.5)}, StoreCase{"String", QVariant(QStringLiteral("en"))},
                      StoreCase{"Date", QVariant(QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC))},
                      StoreCase{"Data", QVariant(QByteArray("\x01\x02", 2))}, StoreCase{"InvalidRemoves", QVariant()},
                      StoreCase{"ListIsRefused", QVariant(QStringList{"a"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonUserDefaultsWrites, RemovingAKeyThatIsNotThereWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    platform::JsonUserDefaults json(path);
    json.removeObject("absent");
    json.setObject("absent", QVariant());
    // Flushing before the check makes a write that was only put off show up as a file.
    json.flush();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
