#pragma once

#include <QList>
#include <QString>

#include <iosfwd>
#include <optional>

// How long the result card stays before it closes. Stored in the settings by its integer raw
// value; the list order and the raw values differ (skipWidget is -1 but listed second).
class AutoCloseDelay {
public:
    enum Case { off, skipWidget, oneSecond, twoSeconds, threeSeconds, fourSeconds, fiveSeconds };

    constexpr AutoCloseDelay(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    friend constexpr bool operator==(AutoCloseDelay, AutoCloseDelay) = default;

    // In the order the settings window lists them.
    static const QList<AutoCloseDelay>& allCases();
    static std::optional<AutoCloseDelay> fromRawValue(qlonglong rawValue);

    int rawValue() const;
    QString displayName() const;
    // The delay before the card closes; none for off and skipWidget.
    std::optional<double> seconds() const;

private:
    Case value_;
};

std::ostream& operator<<(std::ostream& out, AutoCloseDelay delay);
