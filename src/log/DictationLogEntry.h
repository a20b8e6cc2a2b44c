#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One transcript in the Dictate Log. An immutable value; rows tell entries apart by id.
struct DictationLogEntry {
    QUuid id;
    // When the entry was made, in seconds since 2001-01-01 00:00:00 UTC. Kept as the stored
    // double so a history written elsewhere keeps its exact times when it is saved again.
    double date = 0;
    // The transcript, trimmed at both ends.
    QString text;

    friend bool operator==(const DictationLogEntry&, const DictationLogEntry&) = default;

    QDateTime dateTime() const;
    static double referenceSeconds(const QDateTime& dateTime);
};
