/*
 * Gives each state case its fixed name; a value outside the enumerators passes the switch and
 * yields a null string.
 */
#include "app/WidgetState.h"

QString WidgetState::caseName() const
{
    switch (case_) {
    case Case::idle:
        return QStringLiteral("idle");
    case Case::listening:
        return QStringLiteral("listening");
    case Case::processing:
        return QStringLiteral("processing");
    case Case::result:
        return QStringLiteral("result");
    case Case::permissionNeeded:
        return QStringLiteral("permissionNeeded");
    }
    return {};
}
