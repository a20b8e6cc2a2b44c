#pragma once

#include "log/DictationLogEntry.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The content of "history.json": one compact JSON array of {"id", "date", "text"} objects,
// newest first. The id is written as an upper-case UUID and read in either case; the date is
// seconds since 2001-01-01 UTC, written so that it reads back to the same double.
namespace DictationLogFormat {

QByteArray encode(const QList<DictationLogEntry>& entries);
// None when the bytes are not such an array, or any object lacks a key or has a wrong type.
std::optional<QList<DictationLogEntry>> decode(const QByteArray& bytes);

} // namespace DictationLogFormat
