#pragma once

#include "log/DictationLogEntry.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The content of "history.json": one compact JSON array of {"id", "date", "text"} objects,
// newest first. The id is written as an upper-case UUID and read in either case; the date is
// seconds since 2001-01-01 UTC, written so that it reads back to the same double.
namespace DictationLogFormat {

struct Decoded {
    // The readable entries, in file order.
    QList<DictationLogEntry> entries;
    // Elements of the array that are no entry: a missing key, a wrong type, a number JSON
    // cannot hold, or the unfinished last one of a file cut off.
    qsizetype skipped = 0;
};

QByteArray encode(const QList<DictationLogEntry>& entries);
// Every readable entry of the array, one bad element costing only itself. None when the
// bytes hold no JSON array at all.
std::optional<Decoded> decode(const QByteArray& bytes);

} // namespace DictationLogFormat
