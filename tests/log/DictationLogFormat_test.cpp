/*
 * Checks the JSON form of the dictation log: writing entries, reading them back, and saving what
 * can be saved from damaged input. Decoding gives nothing at all if the input is not an array;
 * otherwise it gives the readable entries in order plus a count of the skipped ones. Dates are
 * seconds counted from the start of 2001 in UTC, and the last tests cover their conversion to and
 * from calendar dates.
 */
#include "log/DictationLogFormat.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Parsed from lower case, while the encoded text is expected in upper case; entries are compared
// by the id's value, so its spelling does not matter there.
const QUuid kId = QUuid::fromString(QStringLiteral("{6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f6}"));

TEST(DictationLogFormat, WritesACompactArrayWithAnUpperCaseId)
{
    const QByteArray bytes =
        DictationLogFormat::encode({DictationLogEntry{kId, 787654321.5, QStringLiteral("hello / world")}});
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 1);
    const QJsonObject object = array.at(0).toObject();
    // Qt returns the keys sorted, so this checks which members exist, not the order they were
    // written in.
    EXPECT_EQ(object.keys(), (QStringList{"date", "id", "text"}));
    // QUuid's own default text is lower case and in braces, so the encoder has to produce this
    // form itself.
    EXPECT_EQ(object.value("id").toString(), "6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6");
    EXPECT_EQ(object.value("date").toDouble(), 787654321.5);
    EXPECT_EQ(object.value("text").toString(), "hello / world");
}

TEST(DictationLogFormat, ReadsIdsInEitherCaseAndOtherJsonForms)
{
    // The raw string passes the backslashes on to the parser, which must turn the escaped slash
    // into "/" and the code into "é". The date -3.25e2 is -325. Both elements carry the same id,
    // and both are kept.
    const QByteArray bytes = R"([ {"text":"a\/b \u00e9", "id":"6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f6", "date": 12},
                                  {"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":-3.25e2,"text":""} ])";
    const auto decoded = DictationLogFormat::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->skipped, 0);
    ASSERT_EQ(decoded->entries.size(), 2);
    EXPECT_EQ(decoded->entries.at(0), (DictationLogEntry{kId, 12.0, QStringLiteral("a/b é")}));
    EXPECT_EQ(decoded->entries.at(1), (DictationLogEntry{kId, -325.0, QString()}));
}

class DateRoundTrip : public testing::TestWithParam<double> {};

TEST_P(DateRoundTrip, ReadsBackTheSameDouble)
{
    const auto decoded = DictationLogFormat::decode(DictationLogFormat::encode({DictationLogEntry{kId, GetParam(), "x"}}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->entries.size(), 1);
    // Bitwise equality, not a tolerance.
    EXPECT_EQ(std::memcmp(&decoded->entries.at(0).date, &GetParam(), sizeof(double)), 0) << decoded->entries.at(0).date;
}

// These values are hard to write as text: 0.1 + 0.2 needs 17 digits to differ from 0.3, nextafter
// is one step above a whole number, and the last line also holds the smallest and the largest
// positive double. Rounding to fewer digits on the way out would change some of them.
INSTANTIATE_TEST_SUITE_P(Values, DateRoundTrip,
                         testing::Values(787654321.123456789, 0.1 + 0.2, 1.0 / 3.0, 819363600.001, -978307200.0, 5e-324,
                                         std::nextafter(787654321.0, 1e9), 0.0, 1.7976931348623157e308));

struct NoArrayCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    const char* json;
};

class NoArray : public testing::TestWithParam<NoArrayCase> {};

// No result is different from an empty log: a blank file fails here, while "[]" decodes to zero
// entries.
TEST_P(NoArray, DoesNotDecode) { EXPECT_FALSE(DictationLogFormat::decode(GetParam().json)); }

INSTANTIATE_TEST_SUITE_P(Cases, NoArray,
                         testing::Values(NoArrayCase{"ObjectNotArray", R"({"entries":[]})"},
                                         NoArrayCase{"NotJson", "history"}, NoArrayCase{"Empty", ""},
                                         NoArrayCase{"OnlyBlanks", " \n "}),
                         [](const auto& info) { return std::string(info.param.name); });

// One bad element between two good entries: the good ones load, in order, and the bad one is
// counted. The elements the JSON parser refuses outright (a number a double cannot hold, a
// cut-off file) are read element by element.
struct BadEntryCase {
    const char* name;
    // Pasted into the array as raw text, so it need not be valid JSON itself.
    const char* element;
};

class OneBadEntry : public testing::TestWithParam<BadEntryCase> {};

TEST_P(OneBadEntry, CostsOnlyItself)
{
    // The brackets, braces and escaped quotes inside the first text would mislead a reader that
    // looks for the end of an element without keeping track of strings.
    const QByteArray json =
        QByteArray(
            R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1.5,"text":"first, [with] {brackets} \"and\" quotes"},)")
        + GetParam().element + R"(,{"id":"6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f7","date":2,"text":"last"}])";
    const auto decoded = DictationLogFormat::decode(json);
    ASSERT_TRUE(decoded);
    // Exactly one, even for the nested array, whose own comma and object must not be counted as
    // further elements.
    EXPECT_EQ(decoded->skipped, 1);
    ASSERT_EQ(decoded->entries.size(), 2);
    EXPECT_EQ(decoded->entries.at(0),
              (DictationLogEntry{kId, 1.5, QStringLiteral("first, [with] {brackets} \"and\" quotes")}));
    EXPECT_EQ(decoded->entries.at(1).text, "last");
    EXPECT_EQ(decoded->entries.at(1).date, 2.0);
}

// Values are not converted to fit: a date in quotes or a number as text costs the entry. An id in
// braces is refused although QUuid can parse one, so the decoder needs a check of its own. 1e999
// is over the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneBadEntry,
    testing::Values(BadEntryCase{"MissingDate", R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F8","text":"b"})"},
                    BadEntryCase{"MissingId", R"({"date":1,"text":"a"})"},
                    BadEntryCase{"MissingText", R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1})"},
                    BadEntryCase{"DateAsText", R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":"1","text":"a"})"},
                    BadEntryCase{"DateNull", R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":null,"text":"a"})"},
                    BadEntryCase{"DateBeyondADouble",
                                 R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1e999,"text":"a"})"},
                    BadEntryCase{"TextAsNumber", R"({"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1,"text":3})"},
                    BadEntryCase{"IdNotAUuid", R"({"id":"6F1C2B7E-0D3A","date":1,"text":"a"})"},
                    BadEntryCase{"IdInBraces", R"({"id":"{6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6}","date":1,"text":"a"})"},
                    BadEntryCase{"NotAnObject", "[1, {\"x\": 2}]"}, BadEntryCase{"NotJson", "history"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictationLogFormat, ACutOffFileKeepsItsCompleteEntries)
{
    // The input breaks off inside a key of the second element, and the closing bracket is absent
    // too. The first element is complete and is kept; the remainder counts as one skipped entry.
    const auto decoded = DictationLogFormat::decode(
        R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1,"text":"kept"},{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","da)");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->entries.size(), 1);
    EXPECT_EQ(decoded->entries.at(0).text, "kept");
    EXPECT_EQ(decoded->skipped, 1);
}

TEST(DictationLogEntry, ADateFarOutsideTheCalendarShowsAtItsBoundInsteadOfOverflowing)
{
    // Turned into milliseconds, these dates are far beyond a 64-bit integer, and converting such a
    // double is undefined in C++, so the value has to be bounded first.
    for (const double date : {1e300, -1e300, 1.7976931348623157e308}) {
        const QDateTime shown = (DictationLogEntry{kId, date, "x"}).dateTime();
        EXPECT_TRUE(shown.isValid()) << date;
        // The bound must lie on the date's own side: after 2001 for positive values, before it for
        // negative ones.
        EXPECT_EQ(shown > QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), date > 0) << date;
    }
}

TEST(DictationLogFormat, AnEmptyArrayIsAnEmptyLog)
{
    const auto decoded = DictationLogFormat::decode("[]");
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->entries.isEmpty());
    EXPECT_EQ(decoded->skipped, 0);
    EXPECT_EQ(DictationLogFormat::encode({}), "[]");
}

TEST(DictationLogEntry, ConvertsBetweenReferenceSecondsAndDates)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(DictationLogEntry::referenceSeconds(reference), 0.0);
    EXPECT_EQ(DictationLogEntry::referenceSeconds(reference.addMSecs(1500)), 1.5);
    // 86400 seconds are one day, and the remaining 0.25 seconds are 250 milliseconds, so the
    // fraction must survive the conversion.
    EXPECT_EQ((DictationLogEntry{kId, 86400.25, "x"}).dateTime(), reference.addDays(1).addMSecs(250));
}

} // namespace
