#include "log/DictationLogFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace DictationLogFormat {

namespace {

std::optional<QUuid> parseCanonicalUuid(const QString& text)
{
    // Only the 36-character hyphenated form; QUuid alone would also take braces.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!canonical.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

QByteArray encode(const QList<DictationLogEntry>& entries)
{
    QJsonArray array;
    for (const DictationLogEntry& entry : entries) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper());
        // Qt writes doubles in their shortest form that reads back exactly.
        object.insert(QStringLiteral("date"), entry.date);
        object.insert(QStringLiteral("text"), entry.text);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<DictationLogEntry>> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<DictationLogEntry> entries;
    const QJsonArray array = document.array();
    entries.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue date = object.value(QStringLiteral("date"));
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (!id.isString() || !date.isDouble() || !text.isString())
            return std::nullopt;
        const auto uuid = parseCanonicalUuid(id.toString());
        if (!uuid)
            return std::nullopt;
        entries.append(DictationLogEntry{*uuid, date.toDouble(), text.toString()});
    }
    return entries;
}

} // namespace DictationLogFormat
