#include "log/DictationLogFormat.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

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

std::optional<DictationLogEntry> entryFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue date = object.value(QStringLiteral("date"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!id.isString() || !date.isDouble() || !text.isString() || !std::isfinite(date.toDouble()))
        return std::nullopt;
    const auto uuid = parseCanonicalUuid(id.toString());
    if (!uuid)
        return std::nullopt;
    return DictationLogEntry{*uuid, date.toDouble(), text.toString()};
}

bool isBlank(QByteArrayView text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// The texts of the elements of a top-level JSON array, found by its brackets, commas and
// strings alone, so that an element the JSON parser refuses costs only itself. A file cut off
// inside the array gives its unfinished last element as well. None when no array starts.
std::optional<QList<QByteArrayView>> splitArray(QByteArrayView bytes)
{
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && isBlank(bytes.sliced(i, 1)))
        ++i;
    if (i == n || bytes[i] != '[')
        return std::nullopt;
    QList<QByteArrayView> elements;
    qsizetype start = ++i;
    int depth = 0;
    bool inString = false;
    for (; i < n; ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0 && c == ']') {
                elements.append(bytes.sliced(start, i - start));
                return elements;
            }
            depth = std::max(0, depth - 1);
        } else if (c == ',' && depth == 0) {
            elements.append(bytes.sliced(start, i - start));
            start = i + 1;
        }
    }
    elements.append(bytes.sliced(std::min(start, n)));
    return elements;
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

std::optional<Decoded> decode(const QByteArray& bytes)
{
    Decoded decoded;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!document.isArray())
            return std::nullopt;
        const QJsonArray array = document.array();
        decoded.entries.reserve(array.size());
        for (const QJsonValue& value : array) {
            if (const auto entry = entryFrom(value))
                decoded.entries.append(*entry);
            else
                ++decoded.skipped;
        }
        return decoded;
    }
    // Not valid JSON as a whole: read the elements one by one.
    const auto elements = splitArray(bytes);
    if (!elements)
        return std::nullopt;
    for (const QByteArrayView element : *elements) {
        if (isBlank(element))
            continue;
        const QJsonDocument one = QJsonDocument::fromJson(QByteArray("[") + element.toByteArray() + ']');
        const auto entry = one.isArray() && one.array().size() == 1 ? entryFrom(one.array().at(0)) : std::nullopt;
        if (entry)
            decoded.entries.append(*entry);
        else
            ++decoded.skipped;
    }
    return decoded;
}

} // namespace DictationLogFormat
