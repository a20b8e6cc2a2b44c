#pragma once

#include <QList>
#include <QString>

#include <iosfwd>
#include <optional>

// The speech-to-text model the user dictates with. Stored in the settings by its raw value.
class TranscriptionModel {
public:
    enum Case { appleOnDevice, parakeetLocal, whisperLocal };

    constexpr TranscriptionModel(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    friend constexpr bool operator==(TranscriptionModel, TranscriptionModel) = default;

    // In the order the settings window lists them.
    static const QList<TranscriptionModel>& allCases();
    static std::optional<TranscriptionModel> fromRawValue(const QString& rawValue);

    QString rawValue() const;
    // The label in the settings window.
    QString displayName() const;
    QString shortName() const;

private:
    Case value_;
};

std::ostream& operator<<(std::ostream& out, TranscriptionModel model);
