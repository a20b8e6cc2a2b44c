/*
 * Describes each trigger key in several forms: the stored text, the labels for people, and the key
 * codes and flag bit that identify it in key events. Each form is a switch over the same enum, so
 * a new key needs a line in every one of them and in allCases.
 */
#include "settings/TriggerKey.h"

#include <ostream>

const QList<TriggerKey>& TriggerKey::allCases()
{
    static const QList<TriggerKey> cases{control, option, command, shift, fn};
    return cases;
}

std::optional<TriggerKey> TriggerKey::fromRawValue(const QString& rawValue)
{
    // Matches raw values, not labels: "option" is found, while its label "Alt" gives none.
    for (TriggerKey key : allCases()) {
        if (key.rawValue() == rawValue)
            return key;
    }
    return std::nullopt;
}

QString TriggerKey::rawValue() const
{
    switch (value_) {
    case control:
        return QStringLiteral("control");
    case option:
        return QStringLiteral("option");
    case command:
        return QStringLiteral("command");
    case shift:
        return QStringLiteral("shift");
    case fn:
        return QStringLiteral("fn");
    }
    return {};
}

QString TriggerKey::displayName() const
{
    switch (value_) {
    case control:
        return QStringLiteral("Control (Ctrl)");
    case option:
        return QStringLiteral("Alt");
    case command:
        return QStringLiteral("Super");
    case shift:
        return QStringLiteral("Shift");
    case fn:
        return QStringLiteral("Fn");
    }
    return {};
}

QString TriggerKey::menuSymbol() const
{
    switch (value_) {
    case control:
        return QStringLiteral("Ctrl");
    case option:
        return QStringLiteral("Alt");
    case command:
        return QStringLiteral("Super");
    case shift:
        return QStringLiteral("Shift");
    case fn:
        return QStringLiteral("Fn");
    }
    return {};
}

// A set, so the order within the braces means nothing; either code of a pair stands for the same
// trigger. Fn has a single code.
QSet<quint16> TriggerKey::keyCodes() const
{
    switch (value_) {
    case control:
        return {59, 62};
    case option:
        return {58, 61};
    case command:
        return {55, 54};
    case shift:
        return {56, 60};
    case fn:
        return {63};
    }
    return {};
}

// One bit of the flags word, to be tested with a bitwise AND, since several modifiers can be held
// at once: 0x60000 is control and shift together.
quint64 TriggerKey::modifierFlag() const
{
    switch (value_) {
    case control:
        return controlFlag;
    case option:
        return optionFlag;
    case command:
        return commandFlag;
    case shift:
        return shiftFlag;
    case fn:
        return functionFlag;
    }
    // Zero shares no bit with any flags word.
    return 0;
}

std::ostream& operator<<(std::ostream& out, TriggerKey key) { return out << key.rawValue().toStdString(); }
