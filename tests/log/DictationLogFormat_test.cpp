#include "log/DictationLogFormat.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("{6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f6}"));

TEST(DictationLogFormat, WritesACompactArrayWithAnUpperCaseId)
{
    const QByteArray bytes = DictationLogFormat::encode({DictationLogEntry{kId, 787654321.5, QStringLiteral("hello / world")}});
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 1);
    const QJsonObject object = array.at(0).toObject();
    EXPECT_EQ(object.keys(), (QStringList{"date", "id", "text"}));
    EXPECT_EQ(object.value("id").toString(), "6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6");
    EXPECT_EQ(object.value("date").toDouble(), 787654321.5);
    EXPECT_EQ(object.value("text").toString(), "hello / world");
}

TEST(DictationLogFormat, ReadsIdsInEitherCaseAndOtherJsonForms)
{
    const QByteArray bytes = R"([ {"text":"a\/b \u00e9", "id":"6f1c2b7e-0d3a-4c5e-9b8f-a1b2c3d4e5f6", "date": 12},
                                  {"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":-3.25e2,"text":""} ])";
    const auto entries = DictationLogFormat::decode(bytes);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(0), (DictationLogEntry{kId, 12.0, QStringLiteral("a/b é")}));
    EXPECT_EQ(entries->at(1), (DictationLogEntry{kId, -325.0, QString()}));
}

class DateRoundTrip : public testing::TestWithParam<double> {};

TEST_P(DateRoundTrip, ReadsBackTheSameDouble)
{
    const auto decoded = DictationLogFormat::decode(DictationLogFormat::encode({DictationLogEntry{kId, GetParam(), "x"}}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1);
    // Bitwise equality, not a tolerance.
    EXPECT_EQ(std::memcmp(&decoded->at(0).date, &GetParam(), sizeof(double)), 0) << decoded->at(0).date;
}

INSTANTIATE_TEST_SUITE_P(Values, DateRoundTrip,
                         testing::Values(787654321.123456789, 0.1 + 0.2, 1.0 / 3.0, 819363600.001, -978307200.0, 5e-324,
                                         std::nextafter(787654321.0, 1e9), 0.0, 1.7976931348623157e308));

struct MalformedCase {
    const char* name;
    const char* json;
};

class MalformedFile : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFile, DoesNotDecode) { EXPECT_FALSE(DictationLogFormat::decode(GetParam().json)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    testing::Values(
        MalformedCase{"MissingDate", R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1,"text":"a"},
                                          {"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F7","text":"b"}])"},
        MalformedCase{"MissingId", R"([{"date":1,"text":"a"}])"},
        MalformedCase{"MissingText", R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1}])"},
        MalformedCase{"DateAsText", R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":"1","text":"a"}])"},
        MalformedCase{"TextAsNumber", R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","date":1,"text":3}])"},
        MalformedCase{"IdNotAUuid", R"([{"id":"6F1C2B7E-0D3A","date":1,"text":"a"}])"},
        MalformedCase{"IdInBraces", R"([{"id":"{6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6}","date":1,"text":"a"}])"},
        MalformedCase{"ElementNotAnObject", R"([1])"}, MalformedCase{"ObjectNotArray", R"({"entries":[]})"},
        MalformedCase{"NotJson", "history"}, MalformedCase{"Truncated", R"([{"id":"6F1C2B7E-0D3A-4C5E-9B8F-A1B2C3D4E5F6","da)"},
        MalformedCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictationLogFormat, AnEmptyArrayIsAnEmptyLog)
{
    const auto entries = DictationLogFormat::decode("[]");
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->isEmpty());
    EXPECT_EQ(DictationLogFormat::encode({}), "[]");
}

TEST(DictationLogEntry, ConvertsBetweenReferenceSecondsAndDates)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(DictationLogEntry::referenceSeconds(reference), 0.0);
    EXPECT_EQ(DictationLogEntry::referenceSeconds(reference.addMSecs(1500)), 1.5);
    EXPECT_EQ((DictationLogEntry{kId, 86400.25, "x"}).dateTime(), reference.addDays(1).addMSecs(250));
}

} // namespace
