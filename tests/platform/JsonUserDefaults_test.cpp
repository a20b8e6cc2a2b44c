#include "platform/linux/files/JsonUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::JsonUserDefaults;

namespace {

class JsonUserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/nested/com.morvane.quillpane.json"; }
};

TEST_F(JsonUserDefaultsTest, EveryTypeSurvivesARestartWithItsType)
{
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    const QByteArray data("\x00\x01\xff binary", 11);
    {
        JsonUserDefaults d(path());
        d.setObject("b", true);
        d.setObject("i", 9007199254740993LL); // not representable as a double
        d.setObject("small", 3);
        d.setObject("x", 0.1);
        d.setObject("s", QStringLiteral("control ⌃"));
        d.setObject("t", date);
        d.setObject("bytes", data);
        d.flush();
    }
    JsonUserDefaults d(path());
    EXPECT_EQ(d.object("b").typeId(), QMetaType::Bool);
    EXPECT_TRUE(d.object("b").toBool());
    EXPECT_EQ(d.object("i").typeId(), QMetaType::LongLong);
    EXPECT_EQ(d.object("i").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(d.object("small").typeId(), QMetaType::LongLong);
    EXPECT_EQ(d.object("x").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(d.object("x").toDouble(), 0.1);
    EXPECT_EQ(d.object("s").toString(), QStringLiteral("control ⌃"));
    EXPECT_EQ(d.object("t").toDateTime(), date);
    EXPECT_EQ(d.object("bytes").toByteArray(), data);
    EXPECT_FALSE(d.object("absent").isValid());
}

TEST_F(JsonUserDefaultsTest, FileIsPrivateToTheUser)
{
    JsonUserDefaults d(path());
    d.setObject("soundEnabled", false);
    d.flush();
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(path()) & others, QFileDevice::Permissions());
}

TEST_F(JsonUserDefaultsTest, RefusesTypesItCannotStore)
{
    JsonUserDefaults d(path());
    EXPECT_FALSE(d.setObject("list", QStringList{"a"}));
    EXPECT_FALSE(d.object("list").isValid());
}

TEST_F(JsonUserDefaultsTest, MalformedFileReadsEmptyAndIsKeptAside)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();

    JsonUserDefaults d(path());
    EXPECT_TRUE(d.keys().isEmpty());
    d.setObject("autoPasteEnabled", false);
    d.flush();

    ASSERT_FALSE(d.setAsidePath().isEmpty());
    QFile aside(d.setAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
    JsonUserDefaults reread(path());
    EXPECT_FALSE(reread.object("autoPasteEnabled").toBool());
    EXPECT_EQ(reread.object("autoPasteEnabled").typeId(), QMetaType::Bool);
}

TEST_F(JsonUserDefaultsTest, OneOddValueReadsAbsentAndTheOthersStay)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"soundEnabled": {"bool": false}, "odd": 5, "wrong": {"bool": "yes"}})");
    f.close();
    JsonUserDefaults d(path());
    EXPECT_EQ(d.keys(), QStringList{"soundEnabled"});
}

TEST_F(JsonUserDefaultsTest, RemovingTheDomainForgetsEverythingAndDeletesTheFile)
{
    JsonUserDefaults d(path());
    d.setObject("a", 1);
    d.flush();
    ASSERT_TRUE(QFile::exists(path()));
    d.removePersistentDomain();
    d.flush();
    EXPECT_TRUE(d.keys().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

struct BoolCase {
    QVariant stored;
    bool expected;
};

void PrintTo(const BoolCase& c, std::ostream* os)
{
    *os << c.stored.typeName() << " " << c.stored.toString().toStdString() << " -> " << c.expected;
}

class BoolConversionTest : public JsonUserDefaultsTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(BoolConversionTest, FollowsThePlatformConversion)
{
    JsonUserDefaults d(path());
    if (GetParam().stored.isValid())
        d.setObject("k", GetParam().stored);
    EXPECT_EQ(d.boolForKey("k"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, BoolConversionTest,
                         ::testing::Values(BoolCase{QVariant(), false}, BoolCase{true, true}, BoolCase{false, false},
                                           BoolCase{0, false}, BoolCase{2, true}, BoolCase{0.5, true},
                                           BoolCase{QString("YES"), true}, BoolCase{QString(" true"), true},
                                           BoolCase{QString("no"), false}, BoolCase{QString("0"), false},
                                           BoolCase{QString("7"), true}, BoolCase{QString(""), false},
                                           BoolCase{QByteArray("1"), false}));

} // namespace
