/*
 * Keeps what is known about each dictation language in one table and answers the class's questions
 * from it. The accessors find their row by enum value through rowFor, while fromRawValue searches
 * by code. Adding a language means a new enum case and a new row.
 */
#include "settings/VoiceLanguage.h"

#include <ostream>

namespace {

struct LanguageRow {
    VoiceLanguage::Case value;
    const char* code;
    const char* displayName;
    const char* localeIdentifier;
    bool parakeet;
};

// The row order is also the order allCases returns, so moving a row moves the language in that
// list.
const LanguageRow kRows[] = {
    {VoiceLanguage::english, "en", "English", "en-US", true},
    {VoiceLanguage::korean, "ko", "Korean", "ko-KR", false},
    {VoiceLanguage::french, "fr", "French", "fr-FR", true},
    {VoiceLanguage::chinese, "zh", "Chinese", "zh-CN", false},
    {VoiceLanguage::japanese, "ja", "Japanese", "ja-JP", false},
    {VoiceLanguage::spanish, "es", "Spanish", "es-ES", true},
    {VoiceLanguage::german, "de", "German", "de-DE", true},
    {VoiceLanguage::italian, "it", "Italian", "it-IT", true},
    {VoiceLanguage::portuguese, "pt", "Portuguese", "pt-PT", true},
    {VoiceLanguage::dutch, "nl", "Dutch", "nl-NL", true},
    {VoiceLanguage::polish, "pl", "Polish", "pl-PL", true},
    {VoiceLanguage::russian, "ru", "Russian", "ru-RU", true},
    {VoiceLanguage::ukrainian, "uk", "Ukrainian", "uk-UA", true},
    {VoiceLanguage::swedish, "sv", "Swedish", "sv-SE", true},
};

const LanguageRow& rowFor(VoiceLanguage::Case value)
{
    // Searches by value instead of indexing, so rows may be ordered differently from the enum.
    for (const LanguageRow& row : kRows) {
        if (row.value == value)
            return row;
    }
    // Falls back to the English row, so the returned reference is valid even for a value without a
    // row.
    return kRows[0];
}

} // namespace

const QList<VoiceLanguage>& VoiceLanguage::allCases()
{
    // Built once from the table on first use; callers share the same list by reference.
    static const QList<VoiceLanguage> cases = [] {
        QList<VoiceLanguage> list;
        for (const LanguageRow& row : kRows)
            list.append(row.value);
        return list;
    }();
    return cases;
}

std::optional<VoiceLanguage> VoiceLanguage::fromRawValue(const QString& rawValue)
{
    for (const LanguageRow& row : kRows) {
        // Only the exact code matches: "en" gives English, "EN" and "en-US" give none.
        if (rawValue == QLatin1String(row.code))
            return VoiceLanguage(row.value);
    }
    return std::nullopt;
}

// The table's text is read as Latin-1, so a name with characters beyond it would need another
// conversion here.
QString VoiceLanguage::code() const { return QString::fromLatin1(rowFor(value_).code); }

QString VoiceLanguage::displayName() const { return QString::fromLatin1(rowFor(value_).displayName); }

QString VoiceLanguage::appleLocaleIdentifier() const { return QString::fromLatin1(rowFor(value_).localeIdentifier); }

bool VoiceLanguage::isSupportedByParakeet() const { return rowFor(value_).parakeet; }

std::ostream& operator<<(std::ostream& out, VoiceLanguage language) { return out << language.code().toStdString(); }
