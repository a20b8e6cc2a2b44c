#pragma once

#include <QList>
#include <QString>

#include <iosfwd>
#include <optional>

// The language the user dictates in. Stored in the settings by its two-letter code.
class VoiceLanguage {
public:
    enum Case {
        english,
        korean,
        french,
        chinese,
        japanese,
        spanish,
        german,
        italian,
        portuguese,
        dutch,
        polish,
        russian,
        ukrainian,
        swedish,
    };

    constexpr VoiceLanguage(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    friend constexpr bool operator==(VoiceLanguage, VoiceLanguage) = default;

    // In the order the settings window lists them.
    static const QList<VoiceLanguage>& allCases();
    static std::optional<VoiceLanguage> fromRawValue(const QString& rawValue);

    // The raw value, the identity and the code are the same two-letter code ("en").
    QString rawValue() const { return code(); }
    QString id() const { return code(); }
    QString code() const;
    QString displayName() const;
    // The recogniser locale for this language ("en-US").
    QString appleLocaleIdentifier() const;
    // Parakeet has no Korean, Chinese or Japanese.
    bool isSupportedByParakeet() const;

private:
    Case value_;
};

std::ostream& operator<<(std::ostream& out, VoiceLanguage language);
