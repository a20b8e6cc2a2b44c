#pragma once

#include "speechservice/ModelEngine.h"

#include <QMap>
#include <QString>

// Which models the local speech service holds in memory, as its /ready answer says.
struct ServiceWarmth {
    enum Kind {
        engines,     // the service answered; `loaded` holds its object as it came
        unreachable, // no response at all
        unknown,     // a response, but not a usable one
    };

    Kind kind = unknown;
    QMap<QString, bool> loaded;

    // Whether the service answered and holds `engine` in memory.
    bool holds(ModelEngine engine) const { return kind == engines && loaded.value(modelEngineName(engine), false); }

    static ServiceWarmth withEngines(QMap<QString, bool> loaded) { return {engines, std::move(loaded)}; }
    static ServiceWarmth unreachableService() { return {unreachable, {}}; }
    static ServiceWarmth unknownAnswer() { return {unknown, {}}; }
    friend bool operator==(const ServiceWarmth&, const ServiceWarmth&) = default;
};
