#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <iosfwd>
#include <optional>

// The modifier key whose double tap toggles dictation. Stored in the settings by its raw value.
class TriggerKey {
public:
    enum Case { control, option, command, shift, fn };

    // Bits of the modifier-flags word that are set while a key is held.
    static constexpr quint64 controlFlag = 0x40000;
    static constexpr quint64 optionFlag = 0x80000;
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 functionFlag = 0x800000;

    constexpr TriggerKey(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    friend constexpr bool operator==(TriggerKey, TriggerKey) = default;

    // In the order the settings window lists them.
    static const QList<TriggerKey>& allCases();
    static std::optional<TriggerKey> fromRawValue(const QString& rawValue);

    QString rawValue() const;
    // Named as the keys are labelled ("Control (Ctrl)", "Alt", "Super", "Shift", "Fn"); the
    // raw values ("option", "command", ...) are what the settings store, so they never change.
    QString displayName() const;
    // The short name in the status menu ("Ctrl", "Alt", "Super", "Shift", "Fn").
    QString menuSymbol() const;
    // Virtual key codes of the left and right keys.
    QSet<quint16> keyCodes() const;
    quint64 modifierFlag() const;

private:
    Case value_;
};

std::ostream& operator<<(std::ostream& out, TriggerKey key);
