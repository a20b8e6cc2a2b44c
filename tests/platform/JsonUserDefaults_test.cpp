/*
 * Checks a settings store that keeps typed values in a JSON file, by way of that file. A test
 * takes a path in a fresh temporary folder, may write the file by hand, sets values through one
 * store and calls flush() to put them on disk. Where survival matters, a second store built on the
 * same path reads them back, so nothing can come from the first one's memory. The parameterised
 * suites run one such round for a table of inputs, and the permission tests look at the modes of
 * the file, its folder and the copy set aside.
 */
#include "platform/linux/files/JsonUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <limits>
#include <optional>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::JsonUserDefaults;

namespace {

// The temporary folder is made anew for each test and deleted with the fixture, so no test sees
// another's file.
class JsonUserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The "nested" folder does not exist at first: a store given this path has to create it before
    // it can write.
    QString path() const { return dir.path() + "/nested/com.morvane.quillpane.json"; }
    void writeFile(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives empty bytes, which then parse as an empty object, so a
    // missing file shows up as missing keys.
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(JsonUserDefaultsTest, EveryTypeSurvivesARestartWithItsType)
{
    // The 890 milliseconds are there to show that the stored form keeps more than whole seconds.
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. It counts the ten characters written and the literal's closing zero.
    const QByteArray data("\x00\x01\xff binary", 11);
    {
        // The block destroys the first store before the second one opens the file, as a restart
        // would.
        JsonUserDefaults d(path());
        d.setObject("b", true);
        // This is 2^53 + 1. Passed through a double it would come back as 9007199254740992, so the
        // exact comparison below shows that it never was one.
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
    // It went in as an int: whole numbers come back as 64-bit integers whatever their width was.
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
    // Group and others must have neither read nor write access; masking leaves the owner's bits
    // out of the comparison.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(path()) & others, QFileDevice::Permissions());
}

TEST_F(JsonUserDefaultsTest, RefusesTypesItCannotStore)
{
    JsonUserDefaults d(path());
    // A refused value is reported by the return value and leaves no entry behind.
    EXPECT_FALSE(d.setObject("list", QStringList{"a"}));
    EXPECT_FALSE(d.object("list").isValid());
}

// Damaged content must not be lost: the store starts empty, and by the time new values are written
// the old bytes lie unchanged under setAsidePath().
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
    // toBool() gives false for an absent value too, so the type is what proves that the setting
    // was written.
    EXPECT_EQ(reread.object("autoPasteEnabled").typeId(), QMetaType::Bool);
}

TEST_F(JsonUserDefaultsTest, OddValuesReadAbsentAndAreWrittenBackAsTheyWere)
{
    // One readable entry and three that are not: a null, a list, and a wrapper whose content does
    // not fit its type name. Those three stay out of keys(), but a write must carry them along.
    writeFile(R"({"soundEnabled": {"bool": false}, "odd": null, "list": [1, 2], "wrong": {"bool": "yes"}})");
    JsonUserDefaults d(path());
    EXPECT_EQ(d.keys(), QStringList{"soundEnabled"});
    d.setObject("autoCopyEnabled", true);
    // An entry that reads as absent can still be removed by name, and then it must not be written
    // back with the other odd ones.
    d.removeObject("list");
    d.flush();
    const QJsonObject written = QJsonDocument::fromJson(fileBytes()).object();
    EXPECT_EQ(written.value("odd"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(written.value("wrong"), QJsonObject({{"bool", "yes"}}));
    EXPECT_FALSE(written.contains("list")) << "removed on purpose";
    EXPECT_EQ(written.value("autoCopyEnabled"), QJsonObject({{"bool", true}}));
}

// Values a user writes by hand, without the type wrapper, read as the JSON types they are;
// they used to read as absent and vanish at the next write.
struct PlainValueCase {
    // Becomes part of the test's name, so it must be unique in its table and made of letters and
    // digits.
    const char* name;
    const char* json;
    QVariant expected;
};

class HandWrittenPlainValue : public JsonUserDefaultsTest, public ::testing::WithParamInterface<PlainValueCase> {};

// The value is read twice: once from the hand-written text, and once from what the store wrote
// after another key was changed.
TEST_P(HandWrittenPlainValue, ReadsAsItsTypeAndSurvivesTheNextWrite)
{
    // The text goes in unquoted, so the case "5" makes {"k": 5} and a string case has to bring its
    // own quotes.
    writeFile(QByteArray(R"({"k": )") + GetParam().json + "}");
    const QVariant expected = GetParam().expected;
    {
        JsonUserDefaults d(path());
        EXPECT_EQ(d.object("k"), expected);
        // QVariant compares numbers across types, so 3.0 would equal 3; the type needs its own
        // check.
        EXPECT_EQ(d.object("k").typeId(), expected.typeId());
        d.setObject("other", true);
        d.flush();
    }
    JsonUserDefaults reread(path());
    EXPECT_EQ(reread.object("k"), expected);
    EXPECT_EQ(reread.object("k").typeId(), expected.typeId());
}

// A number with no fraction that fits 64 bits becomes an integer, even when written as 3.0. One
// with a fraction, or as large as 1e300, stays a double.
INSTANTIATE_TEST_SUITE_P(Cases, HandWrittenPlainValue,
                         ::testing::Values(PlainValueCase{"False", "false", QVariant(false)},
                                           PlainValueCase{"True", "true", QVariant(true)},
                                           PlainValueCase{"WholeNumber", "5", QVariant(5LL)},
                                           PlainValueCase{"Negative", "-1", QVariant(-1LL)},
                                           PlainValueCase{"WholeNumberWithPoint", "3.0", QVariant(3LL)},
                                           PlainValueCase{"Fraction", "2.5", QVariant(2.5)},
                                           PlainValueCase{"BeyondIntegers", "1e300", QVariant(1e300)},
                                           PlainValueCase{"String", R"("fr")", QVariant(QStringLiteral("fr"))}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same plain values seen through the typed readers that take a key.
TEST_F(JsonUserDefaultsTest, HandWrittenSoundOffReadsAsABooleanForTheSettings)
{
    writeFile(R"({"soundEnabled": false, "autoCloseDelay": 5, "selectedLanguage": "de"})");
    JsonUserDefaults d(path());
    EXPECT_EQ(d.object("soundEnabled").typeId(), QMetaType::Bool);
    EXPECT_FALSE(d.boolForKey("soundEnabled"));
    EXPECT_EQ(d.integerForKey("autoCloseDelay"), 5);
    EXPECT_EQ(d.stringForKey("selectedLanguage"), "de");
}

// A double read as an integer used to be cast whatever its size: undefined behaviour, and
// LLONG_MIN in practice.
struct IntegerCase {
    const char* name;
    const char* json;
    // Empty when the file's number has no 64-bit integer to give.
    std::optional<qlonglong> expected;
};

class IntegerFromFile : public JsonUserDefaultsTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerFromFile, IsCutTowardsZeroOrAbsentBeyondTheRange)
{
    writeFile(QByteArray(R"({"k": )") + GetParam().json + "}");
    JsonUserDefaults d(path());
    EXPECT_EQ(d.integerForKey("k"), GetParam().expected);
}

// The range is not symmetric. 9223372036854775808 is 2^63, one more than the largest integer, so
// it reads as absent, while the same number with a minus sign is exactly the smallest one and is
// kept. Within the range the fraction is dropped: 2.9 gives 2 and -2.9 gives -2, not -3.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerFromFile,
                         ::testing::Values(IntegerCase{"TypedHuge", R"({"integer": 1e300})", std::nullopt},
                                           IntegerCase{"TypedNegativeHuge", R"({"integer": -1e19})", std::nullopt},
                                           IntegerCase{"TypedWholeDouble", R"({"integer": 7.0})", 7},
                                           IntegerCase{"DoubleHuge", R"({"double": 1e300})", std::nullopt},
                                           IntegerCase{"DoublePastTheTop", R"({"double": 9223372036854775808})",
                                                       std::nullopt},
                                           IntegerCase{"DoubleLowest", R"({"double": -9223372036854775808})",
                                                       std::numeric_limits<qlonglong>::min()},
                                           IntegerCase{"DoubleFraction", R"({"double": 2.9})", 2},
                                           IntegerCase{"DoubleNegativeFraction", R"({"double": -2.9})", -2},
                                           IntegerCase{"PlainHuge", "1e300", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN compares false with both ends of the range, so a test for "too small or too large" alone
// would let it through to the cast.
TEST_F(JsonUserDefaultsTest, NotANumberIsNoInteger)
{
    JsonUserDefaults d(path());
    d.setObject("k", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(d.integerForKey("k"), std::nullopt);
    d.setObject("k", std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.integerForKey("k"), std::nullopt);
}

TEST_F(JsonUserDefaultsTest, TheFileTakesItsPlaceAlreadyPrivateAndTheFolderIsTheUsersOnly)
{
    // Written into place at 0644 and narrowed afterwards, the file was open to others for a
    // moment; a change of mode on the placed file shows up as an attribute event.
    const QString folder = QFileInfo(path()).absolutePath();
    // A watch needs an existing folder, so this test makes it instead of leaving that to the
    // store.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Non-blocking, so that the reading loop below ends once the queue is empty instead of waiting
    // for another event.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.toLocal8Bit().constData(), IN_ATTRIB | IN_MOVED_TO | IN_CREATE), 0);
    // The first round puts the file where there was none, the second replaces it. The value
    // changes in between, so there is something new to write.
    for (const bool sound : {false, true}) {
        JsonUserDefaults d(path());
        d.setObject("soundEnabled", sound);
        d.flush();
    }
    const QString name = QFileInfo(path()).fileName();
    QStringList events;
    // The bytes are read through inotify_event pointers, so the buffer must be aligned for that
    // type.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Events about the folder itself carry no name, and files under other names, such as a
            // temporary one, are passed over; only the settings file's own events count.
            if (event->len && QString::fromLocal8Bit(event->name) == name)
                events << ((event->mask & IN_ATTRIB) ? "attrib" : "placed");
            // The name follows the fixed part and len includes its padding, so this step lands on
            // the next event.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(events, (QStringList{"placed", "placed"})) << "no mode change after the file is in place";
    // The user bits are masked out because they repeat the access of whoever runs the test; what
    // remains must be owner read and write, nothing more.
    EXPECT_EQ(QFile::permissions(path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(JsonUserDefaultsTest, TheConfigFolderItMakesIsTheUsersOnly)
{
    JsonUserDefaults d(path());
    d.setObject("soundEnabled", false);
    d.flush();
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString folder = QFileInfo(path()).absolutePath();
    EXPECT_EQ(QFile::permissions(folder) & others, QFileDevice::Permissions());
    // Without the execute bit the owner could not reach the files inside, so narrowing must leave
    // it.
    EXPECT_TRUE(QFile::permissions(folder) & QFileDevice::ExeOwner);
}

TEST_F(JsonUserDefaultsTest, ASetAsideCopyIsTheUsersOnly)
{
    writeFile("{ not json");
    // The mode is set outright, since the umask might already have made the file private and left
    // nothing to narrow.
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
    JsonUserDefaults d(path());
    d.setObject("autoPasteEnabled", false);
    d.flush();
    ASSERT_FALSE(d.setAsidePath().isEmpty());
    EXPECT_EQ(QFile::permissions(d.setAsidePath()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(JsonUserDefaultsTest, RemovingTheDomainForgetsEverythingAndDeletesTheFile)
{
    JsonUserDefaults d(path());
    d.setObject("a", 1);
    d.flush();
    // Makes sure there is a file to delete; otherwise the last expectation would hold without any
    // removal.
    ASSERT_TRUE(QFile::exists(path()));
    d.removePersistentDomain();
    d.flush();
    EXPECT_TRUE(d.keys().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

struct BoolCase {
    // An invalid variant stands for a key that was never set.
    QVariant stored;
    bool expected;
};

// Found by the test library when it prints a parameter; without it, a failing case would be shown
// as raw bytes.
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

// Numbers are true unless zero, and 0.5 is not cut to 0 first. For text, a leading blank is
// skipped, "YES", "true" and "7" are true, and "no", "0" and the empty string are false. A byte
// array gives false even when it holds "1".
INSTANTIATE_TEST_SUITE_P(Values, BoolConversionTest,
                         ::testing::Values(BoolCase{QVariant(), false}, BoolCase{true, true}, BoolCase{false, false},
                                           BoolCase{0, false}, BoolCase{2, true}, BoolCase{0.5, true},
                                           BoolCase{QString("YES"), true}, BoolCase{QString(" true"), true},
                                           BoolCase{QString("no"), false}, BoolCase{QString("0"), false},
                                           BoolCase{QString("7"), true}, BoolCase{QString(""), false},
                                           BoolCase{QByteArray("1"), false}));

} // namespace
