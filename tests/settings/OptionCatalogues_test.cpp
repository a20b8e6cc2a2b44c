/*
 * Pins the fixed option lists behind the settings: transcription models, voice languages, trigger
 * keys and auto-close delays. For each type, a table holds the expected raw value, labels and
 * properties of its cases, and a parameterised test compares them and turns the raw value back
 * into the case. Separate tests fix the order or size of the lists and check that unknown raw
 * values are rejected. Raw values are what the settings store, so changing one here means that
 * values already saved no longer match.
 */
#include "settings/AutoCloseDelay.h"
#include "settings/TranscriptionModel.h"
#include "settings/TriggerKey.h"
#include "settings/VoiceLanguage.h"

#include <gtest/gtest.h>

// ---- TranscriptionModel

struct ModelRow {
    TranscriptionModel model;
    // Independent of the label: "appleOnDevice" is shown as "Built-in (PocketSphinx)". A label can
    // be reworded without touching stored settings, the raw value cannot.
    const char* raw;
    const char* displayName;
    const char* shortName;
};

class TranscriptionModelRows : public testing::TestWithParam<ModelRow> {};

TEST_P(TranscriptionModelRows, CarryTheirNamesAndRoundTripTheRawValue)
{
    const ModelRow& row = GetParam();
    EXPECT_EQ(row.model.rawValue(), row.raw);
    EXPECT_EQ(row.model.displayName(), QString::fromUtf8(row.displayName));
    EXPECT_EQ(row.model.shortName(), QString::fromUtf8(row.shortName));
    // fromRawValue can come back empty, and an empty result does not equal the model, so this
    // checks both that the text is recognised and that it leads to the right case.
    EXPECT_EQ(TranscriptionModel::fromRawValue(row.raw), row.model);
}

INSTANTIATE_TEST_SUITE_P(All, TranscriptionModelRows,
                         testing::Values(ModelRow{TranscriptionModel::appleOnDevice, "appleOnDevice",
                                                  "Built-in (PocketSphinx)", "Built-in (PocketSphinx)"},
                                         ModelRow{TranscriptionModel::parakeetLocal, "parakeetLocal",
                                                  "Parakeet (local, NVIDIA/MLX)", "Parakeet"},
                                         ModelRow{TranscriptionModel::whisperLocal, "whisperLocal",
                                                  "Whisper (local, broadest language support)", "Whisper"}));

TEST(TranscriptionModel, ListsItsCasesInOrderAndRejectsUnknownRawValues)
{
    EXPECT_EQ(TranscriptionModel::allCases(),
              (QList<TranscriptionModel>{TranscriptionModel::appleOnDevice, TranscriptionModel::parakeetLocal,
                                         TranscriptionModel::whisperLocal}));
    // Differs from a valid raw value in its first letter alone, so matching is case-sensitive.
    EXPECT_FALSE(TranscriptionModel::fromRawValue("ParakeetLocal"));
    EXPECT_FALSE(TranscriptionModel::fromRawValue(""));
}

// ---- VoiceLanguage

struct LanguageRow {
    const char* code;
    const char* displayName;
    const char* locale;
    bool parakeet;
};

// The int is the language's position in allCases, so each row checks the order as well as the
// content.
class VoiceLanguageRows : public testing::TestWithParam<std::pair<int, LanguageRow>> {};

TEST_P(VoiceLanguageRows, AreInOrderWithTheirCodesNamesLocalesAndParakeetCover)
{
    const auto& [index, row] = GetParam();
    // A language added without a row here fails this check in each row. It also keeps at(index)
    // within the list.
    ASSERT_EQ(VoiceLanguage::allCases().size(), 14);
    const VoiceLanguage language = VoiceLanguage::allCases().at(index);
    // Code, raw value and id are three accessors for the same text, so they must not drift apart.
    EXPECT_EQ(language.code(), row.code);
    EXPECT_EQ(language.rawValue(), row.code);
    EXPECT_EQ(language.id(), row.code);
    EXPECT_EQ(language.displayName(), row.displayName);
    EXPECT_EQ(language.appleLocaleIdentifier(), row.locale);
    // False for Korean, Chinese and Japanese alone. This decides whether a Parakeet choice can
    // stand for the selected language.
    EXPECT_EQ(language.isSupportedByParakeet(), row.parakeet);
    EXPECT_EQ(VoiceLanguage::fromRawValue(row.code), language);
}

// Inserting a language anywhere but at the end shifts the positions of the rows after it, and the
// expected count has to change too.
INSTANTIATE_TEST_SUITE_P(All, VoiceLanguageRows,
                         testing::Values(std::pair{0, LanguageRow{"en", "English", "en-US", true}},
                                         std::pair{1, LanguageRow{"ko", "Korean", "ko-KR", false}},
                                         std::pair{2, LanguageRow{"fr", "French", "fr-FR", true}},
                                         std::pair{3, LanguageRow{"zh", "Chinese", "zh-CN", false}},
                                         std::pair{4, LanguageRow{"ja", "Japanese", "ja-JP", false}},
                                         std::pair{5, LanguageRow{"es", "Spanish", "es-ES", true}},
                                         std::pair{6, LanguageRow{"de", "German", "de-DE", true}},
                                         std::pair{7, LanguageRow{"it", "Italian", "it-IT", true}},
                                         std::pair{8, LanguageRow{"pt", "Portuguese", "pt-PT", true}},
                                         std::pair{9, LanguageRow{"nl", "Dutch", "nl-NL", true}},
                                         std::pair{10, LanguageRow{"pl", "Polish", "pl-PL", true}},
                                         std::pair{11, LanguageRow{"ru", "Russian", "ru-RU", true}},
                                         std::pair{12, LanguageRow{"uk", "Ukrainian", "uk-UA", true}},
                                         std::pair{13, LanguageRow{"sv", "Swedish", "sv-SE", true}}));

TEST(VoiceLanguage, RejectsUnknownCodes)
{
    EXPECT_FALSE(VoiceLanguage::fromRawValue("xx"));
    // Codes are lower case and are not normalised, so the capitals make this unknown although "en"
    // is valid.
    EXPECT_FALSE(VoiceLanguage::fromRawValue("EN"));
}

// ---- TriggerKey

struct TriggerRow {
    TriggerKey key;
    const char* raw;
    const char* displayName;
    const char* symbol;
    // A set, so the order in which a row lists its codes does not matter. Four keys have two codes
    // each, and fn has one.
    QSet<quint16> codes;
    quint64 flag;
};

class TriggerKeyRows : public testing::TestWithParam<TriggerRow> {};

TEST_P(TriggerKeyRows, CarryTheirLabelsKeyCodesAndModifierBit)
{
    const TriggerRow& row = GetParam();
    EXPECT_EQ(row.key.rawValue(), row.raw);
    EXPECT_EQ(row.key.displayName(), QString::fromUtf8(row.displayName));
    EXPECT_EQ(row.key.menuSymbol(), QString::fromUtf8(row.symbol));
    EXPECT_EQ(row.key.keyCodes(), row.codes);
    EXPECT_EQ(row.key.modifierFlag(), row.flag);
    EXPECT_EQ(TriggerKey::fromRawValue(row.raw), row.key);
}

// Raw values and labels differ for two keys: option is shown as "Alt" and command as "Super". Each
// flag is a single bit that no other row uses, for example 0x40000 for control and 0x20000 for
// shift, so flags can be combined and tested separately.
INSTANTIATE_TEST_SUITE_P(
    All, TriggerKeyRows,
    testing::Values(TriggerRow{TriggerKey::control, "control", "Control (Ctrl)", "Ctrl", {59, 62}, 0x40000},
                    TriggerRow{TriggerKey::option, "option", "Alt", "Alt", {58, 61}, 0x80000},
                    TriggerRow{TriggerKey::command, "command", "Super", "Super", {55, 54}, 0x100000},
                    TriggerRow{TriggerKey::shift, "shift", "Shift", "Shift", {56, 60}, 0x20000},
                    TriggerRow{TriggerKey::fn, "fn", "Fn", "Fn", {63}, 0x800000}));

TEST(TriggerKey, ListsItsCasesInOrder)
{
    EXPECT_EQ(TriggerKey::allCases(), (QList<TriggerKey>{TriggerKey::control, TriggerKey::option, TriggerKey::command,
                                                         TriggerKey::shift, TriggerKey::fn}));
    EXPECT_FALSE(TriggerKey::fromRawValue("capsLock"));
}

// ---- AutoCloseDelay

struct DelayRow {
    AutoCloseDelay delay;
    int raw;
    const char* displayName;
    // Empty for both off and skipWidget, so the delay alone cannot tell them apart; the raw values
    // 0 and -1 do.
    std::optional<double> seconds;
};

class AutoCloseDelayRows : public testing::TestWithParam<DelayRow> {};

TEST_P(AutoCloseDelayRows, CarryTheirRawValueLabelAndDelay)
{
    const DelayRow& row = GetParam();
    EXPECT_EQ(row.delay.rawValue(), row.raw);
    EXPECT_EQ(row.delay.displayName(), row.displayName);
    // An empty optional equals only another empty one, so a delay of 0.0 seconds would not pass
    // for "Don't close".
    EXPECT_EQ(row.delay.seconds(), row.seconds);
    EXPECT_EQ(AutoCloseDelay::fromRawValue(row.raw), row.delay);
}

// From 1 to 5 the raw value is also the number of seconds; 0 and -1 are special choices without a
// delay.
INSTANTIATE_TEST_SUITE_P(All, AutoCloseDelayRows,
                         testing::Values(DelayRow{AutoCloseDelay::off, 0, "Don't close", std::nullopt},
                                         DelayRow{AutoCloseDelay::skipWidget, -1, "Skip widget", std::nullopt},
                                         DelayRow{AutoCloseDelay::oneSecond, 1, "1 second", 1.0},
                                         DelayRow{AutoCloseDelay::twoSeconds, 2, "2 seconds", 2.0},
                                         DelayRow{AutoCloseDelay::threeSeconds, 3, "3 seconds", 3.0},
                                         DelayRow{AutoCloseDelay::fourSeconds, 4, "4 seconds", 4.0},
                                         DelayRow{AutoCloseDelay::fiveSeconds, 5, "5 seconds", 5.0}));

TEST(AutoCloseDelay, ListsSkipWidgetSecondAndRejectsOtherIntegers)
{
    // The list is not in numeric order: skipWidget has the lowest raw value, -1, but comes second.
    EXPECT_EQ(AutoCloseDelay::allCases().at(1), AutoCloseDelay::skipWidget);
    EXPECT_EQ(AutoCloseDelay::allCases().size(), 7);
    // With seven cases covering -1 to 5, these are the nearest integers outside the range. They
    // are rejected, not clamped to 5 or -1.
    EXPECT_FALSE(AutoCloseDelay::fromRawValue(6));
    EXPECT_FALSE(AutoCloseDelay::fromRawValue(-2));
}
