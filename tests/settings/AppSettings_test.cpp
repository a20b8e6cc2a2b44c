/*
 * Tests how AppSettings turns stored values, the models on disk and the recogniser's locales into
 * usable settings, and what it falls back to when a value is absent, unknown or of the wrong type.
 * The AppSettings functions are static and are not handed the test doubles, so a test prepares the
 * fixture's objects first and then calls them. Groups with many inputs are tables run by one
 * parameterised test. The model choice is the richest: reading yields a model that works now,
 * while a separate adopt step writes the best one back.
 */
#include "settings/AppSettings.h"

#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/InMemoryUserDefaults.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

using Keys = AppSettings::Keys;

// GoogleTest builds a new fixture for each test and each table row, so stored values, locales and
// installed models do not carry over from one to the next.
class AppSettingsTest : public testing::Test {
protected:
    InMemoryUserDefaults defaults;
    FakeSpeechRecognizerCatalog catalog;
    TemporaryDataFolder data;
};

// ---- The model choice

enum class OnDisk { nothing, parakeetOnly, whisperOnly, both };

// The last two members are separate because reading and adopting can disagree. In
// UnchosenPlatformModelMovesToParakeet the read gives the stored appleOnDevice, while adopting
// replaces it with parakeetLocal.
struct ModelChoiceCase {
    const char* name;
    OnDisk onDisk;
    const char* language;    // nullptr: absent
    const char* storedModel; // nullptr: absent
    // A QVariant rather than a bool, so that a row can leave the flag out or store the wrong type,
    // such as the text "YES".
    QVariant chosenByUser;   // invalid: absent
    TranscriptionModel expectedRead;
    const char* storedAfterAdopt;
};

class ModelChoice : public AppSettingsTest, public testing::WithParamInterface<ModelChoiceCase> {};

TEST_P(ModelChoice, ReadsTheUsableModelAndAdoptsTheBest)
{
    const ModelChoiceCase& c = GetParam();
    // Weights without the service environment do not make a model usable, so each row that has
    // weights installs the environment too.
    if (c.onDisk != OnDisk::nothing)
        data.installServiceEnvironment();
    if (c.onDisk == OnDisk::parakeetOnly || c.onDisk == OnDisk::both)
        data.installParakeetWeights();
    if (c.onDisk == OnDisk::whisperOnly || c.onDisk == OnDisk::both)
        data.installWhisperWeights();
    if (c.language)
        defaults.setObject(Keys::selectedLanguage, QString(c.language));
    if (c.storedModel)
        defaults.setObject(Keys::transcriptionModel, QString(c.storedModel));
    // An explicit false is valid and gets stored; only a default-constructed QVariant leaves the
    // key absent.
    if (c.chosenByUser.isValid())
        defaults.setObject(Keys::modelChosenByUser, c.chosenByUser);

    // Has to come before adoptBestAvailableModel, which rewrites the stored value and would hide
    // what a plain read gives.
    EXPECT_EQ(AppSettings::transcriptionModel(), c.expectedRead);
    // Reading never writes.
    EXPECT_EQ(defaults.object(Keys::transcriptionModel), c.storedModel ? QVariant(QString(c.storedModel)) : QVariant());

    // Writes even when nothing was stored: EmptyDefaultsNoModels starts without the key and ends
    // with "appleOnDevice".
    AppSettings::adoptBestAvailableModel();
    EXPECT_EQ(defaults.object(Keys::transcriptionModel).toString(), c.storedAfterAdopt);
}

// The rows show what outweighs what. A user's pick stands while its model is installed and covers
// the language: a Parakeet pick with "ko" gives way to Whisper, or to the platform model when
// Whisper is missing. A platform model the user did not pick is still read as stored, but adopting
// moves it to Parakeet. A chosen flag stored as text counts as no choice, so that row ends like
// the one with false.
const ModelChoiceCase kModelChoiceCases[] = {
    {"EmptyDefaultsNoModels", OnDisk::nothing, nullptr, nullptr, {}, TranscriptionModel::appleOnDevice, "appleOnDevice"},
    {"BothModelsEnglish", OnDisk::both, nullptr, nullptr, {}, TranscriptionModel::parakeetLocal, "parakeetLocal"},
    {"BothModelsJapanese", OnDisk::both, "ja", nullptr, {}, TranscriptionModel::whisperLocal, "whisperLocal"},
    {"ParakeetPickStopsAtKorean", OnDisk::both, "ko", "parakeetLocal", true, TranscriptionModel::whisperLocal,
     "whisperLocal"},
    {"ParakeetPickKoreanWithoutWhisper", OnDisk::parakeetOnly, "ko", "parakeetLocal", true,
     TranscriptionModel::appleOnDevice, "appleOnDevice"},
    {"UsersPlatformPickStands", OnDisk::both, "en", "appleOnDevice", true, TranscriptionModel::appleOnDevice,
     "appleOnDevice"},
    {"UnchosenPlatformModelMovesToParakeet", OnDisk::both, "en", "appleOnDevice", false, TranscriptionModel::appleOnDevice,
     "parakeetLocal"},
    {"WhisperRemovedFallsToParakeet", OnDisk::parakeetOnly, "en", "whisperLocal", true, TranscriptionModel::parakeetLocal,
     "parakeetLocal"},
    {"WhisperRemovedKoreanFallsToPlatform", OnDisk::parakeetOnly, "ko", "whisperLocal", true,
     TranscriptionModel::appleOnDevice, "appleOnDevice"},
    {"UnknownStoredModel", OnDisk::both, "en", "bogusModel", true, TranscriptionModel::parakeetLocal, "parakeetLocal"},
    {"WhisperOnlyEnglish", OnDisk::whisperOnly, "en", nullptr, {}, TranscriptionModel::whisperLocal, "whisperLocal"},
    {"ChosenFlagAsTextCountsAsAbsent", OnDisk::both, "en", "appleOnDevice", QString("YES"),
     TranscriptionModel::appleOnDevice, "parakeetLocal"},
    {"UsersWhisperPickStandsOverParakeet", OnDisk::both, "en", "whisperLocal", true, TranscriptionModel::whisperLocal,
     "whisperLocal"},
};

// The row's name becomes part of the test name, so it has to be unique within the table and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ModelChoice, testing::ValuesIn(kModelChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, ModelsWithoutTheServiceEnvironmentAreNotUsable)
{
    // Both sets of weights are put in place but installServiceEnvironment is left out on purpose,
    // so the platform model is the one left to use.
    data.installParakeetWeights();
    data.installWhisperWeights();
    EXPECT_EQ(AppSettings::transcriptionModel(), TranscriptionModel::appleOnDevice);
}

TEST_F(AppSettingsTest, TheSetterStoresTheRawValue)
{
    // No model is installed here, yet the value is stored: the setter does not check that the
    // model can be used. That is left to reading and adopting.
    AppSettings::setTranscriptionModel(TranscriptionModel::whisperLocal);
    EXPECT_EQ(defaults.object(Keys::transcriptionModel), QVariant(QString("whisperLocal")));
}

TEST_F(AppSettingsTest, AChangeOnDiskAppliesAtTheNextRead)
{
    // This first read matters: if its answer were cached, the reads after the install and after
    // the language change would still return it.
    EXPECT_EQ(AppSettings::transcriptionModel(), TranscriptionModel::appleOnDevice);
    data.installBothModels();
    EXPECT_EQ(AppSettings::transcriptionModel(), TranscriptionModel::parakeetLocal);
    // Parakeet does not cover Chinese, so the language change alone moves the answer to Whisper,
    // with the same files on disk.
    defaults.setObject(Keys::selectedLanguage, QString("zh"));
    EXPECT_EQ(AppSettings::transcriptionModel(), TranscriptionModel::whisperLocal);
}

// ---- Booleans

using BoolReader = bool (*)();

struct BooleanCase {
    const char* name;
    // Holds the key's address, so building this table does not copy a QString that might belong to
    // another source file, where the order of static initialisation is not fixed.
    const QString* key;
    BoolReader read;
    QVariant stored; // invalid: absent
    bool expected;
};

class Booleans : public AppSettingsTest, public testing::WithParamInterface<BooleanCase> {};

TEST_P(Booleans, AcceptOnlyAStoredBoolean)
{
    const BooleanCase& c = GetParam();
    if (c.stored.isValid()) {
        // The store has to accept the value. Otherwise a row such as AutoPasteNumberZeroIgnored,
        // which expects the default, would pass without having tested anything.
        ASSERT_TRUE(defaults.setObject(*c.key, c.stored));
    }
    EXPECT_EQ(c.read(), c.expected);
}

// The "Ignored" rows store a value that would flip the default if it were converted. Auto-paste
// defaults to true and is given the number 0; auto-copy defaults to false and is given the text
// "true". Getting the default back therefore shows that the type was rejected. The widget rows
// expect the opposite: 0 and "no" do turn it off.
const BooleanCase kBooleanCases[] = {
    {"AutoPasteDefault", &Keys::autoPasteEnabled, &AppSettings::autoPasteEnabled, {}, true},
    {"AutoPasteOff", &Keys::autoPasteEnabled, &AppSettings::autoPasteEnabled, false, false},
    {"AutoPasteNumberZeroIgnored", &Keys::autoPasteEnabled, &AppSettings::autoPasteEnabled, qlonglong(0), true},
    {"AutoCopyDefault", &Keys::autoCopyEnabled, &AppSettings::autoCopyEnabled, {}, false},
    {"AutoCopyOn", &Keys::autoCopyEnabled, &AppSettings::autoCopyEnabled, true, true},
    {"AutoCopyTextIgnored", &Keys::autoCopyEnabled, &AppSettings::autoCopyEnabled, QString("true"), false},
    {"GrammarDefault", &Keys::grammarCheckEnabled, &AppSettings::grammarCheckEnabled, {}, false},
    {"GrammarOn", &Keys::grammarCheckEnabled, &AppSettings::grammarCheckEnabled, true, true},
    {"GrammarNumberOneIgnored", &Keys::grammarCheckEnabled, &AppSettings::grammarCheckEnabled, qlonglong(1), false},
    {"SoundDefault", &Keys::soundEnabled, &AppSettings::soundEnabled, {}, true},
    {"SoundOff", &Keys::soundEnabled, &AppSettings::soundEnabled, false, false},
    {"DarkDefault", &Keys::darkAppearanceEnabled, &AppSettings::darkAppearanceEnabled, {}, true},
    {"DarkOff", &Keys::darkAppearanceEnabled, &AppSettings::darkAppearanceEnabled, false, false},
    {"DarkTextIgnored", &Keys::darkAppearanceEnabled, &AppSettings::darkAppearanceEnabled, QString("NO"), true},
    {"GlassDefault", &Keys::glassBackgroundEnabled, &AppSettings::glassBackgroundEnabled, {}, true},
    {"GlassOff", &Keys::glassBackgroundEnabled, &AppSettings::glassBackgroundEnabled, false, false},
    // The widget key takes any stored object through the platform's Boolean conversion.
    {"WidgetDefault", &Keys::showWidgetEnabled, &AppSettings::showWidgetEnabled, {}, true},
    {"WidgetOff", &Keys::showWidgetEnabled, &AppSettings::showWidgetEnabled, false, false},
    {"WidgetNumberZero", &Keys::showWidgetEnabled, &AppSettings::showWidgetEnabled, qlonglong(0), false},
    {"WidgetTextYes", &Keys::showWidgetEnabled, &AppSettings::showWidgetEnabled, QString("YES"), true},
    {"WidgetTextNo", &Keys::showWidgetEnabled, &AppSettings::showWidgetEnabled, QString("no"), false},
    {"WidgetDate", &Keys::showWidgetEnabled, &AppSettings::showWidgetEnabled, QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Booleans, testing::ValuesIn(kBooleanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Catalogue keys

struct DelayCase {
    const char* name;
    // A QVariant so that a row can store text where a number belongs, or nothing at all.
    QVariant stored;
    AutoCloseDelay expected;
};

class StoredAutoCloseDelay : public AppSettingsTest, public testing::WithParamInterface<DelayCase> {};

TEST_P(StoredAutoCloseDelay, FallsBackToThreeSecondsForUnknownValues)
{
    if (GetParam().stored.isValid())
        defaults.setObject(Keys::autoCloseDelay, GetParam().stored);
    EXPECT_EQ(AppSettings::autoCloseDelay(), GetParam().expected);
}

// The accepted raw values run from -1 to 5, so 6 and -2 test just outside both ends. The text "1"
// expects three seconds: parsing it would give one second, so strings are not converted.
INSTANTIATE_TEST_SUITE_P(Cases, StoredAutoCloseDelay,
                         testing::Values(DelayCase{"Absent", {}, AutoCloseDelay::threeSeconds},
                                         DelayCase{"Six", qlonglong(6), AutoCloseDelay::threeSeconds},
                                         DelayCase{"MinusTwo", qlonglong(-2), AutoCloseDelay::threeSeconds},
                                         DelayCase{"MinusOne", qlonglong(-1), AutoCloseDelay::skipWidget},
                                         DelayCase{"Zero", qlonglong(0), AutoCloseDelay::off},
                                         DelayCase{"Five", qlonglong(5), AutoCloseDelay::fiveSeconds},
                                         DelayCase{"Text", QString("1"), AutoCloseDelay::threeSeconds}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three stages: no value, an unknown code, then a known one. The last shows that the fallback does
// not swallow valid codes; "uk" is the language code for Ukrainian.
TEST_F(AppSettingsTest, SelectedLanguageFallsBackToEnglish)
{
    EXPECT_EQ(AppSettings::selectedLanguage(), VoiceLanguage::english);
    defaults.setObject(Keys::selectedLanguage, QString("xx"));
    EXPECT_EQ(AppSettings::selectedLanguage(), VoiceLanguage::english);
    defaults.setObject(Keys::selectedLanguage, QString("uk"));
    EXPECT_EQ(AppSettings::selectedLanguage(), VoiceLanguage::ukrainian);
}

TEST_F(AppSettingsTest, TriggerKeyFallsBackToControl)
{
    EXPECT_EQ(AppSettings::triggerKey(), TriggerKey::control);
    // Three ways to be unknown: a name outside the catalogue, a known name with the wrong capital
    // ("option" is the valid spelling), and a value that is not text.
    for (const QVariant& unknown : {QVariant(QString("capsLock")), QVariant(QString("Option")), QVariant(qlonglong(3))}) {
        defaults.setObject(Keys::triggerKey, unknown);
        EXPECT_EQ(AppSettings::triggerKey(), TriggerKey::control) << unknown.toString().toStdString();
    }
    defaults.setObject(Keys::triggerKey, QString("fn"));
    EXPECT_EQ(AppSettings::triggerKey(), TriggerKey::fn);
}

// ---- Service folder

TEST_F(AppSettingsTest, ServiceFolderIsTheStoredOneUnlessEmpty)
{
    const QString fallback = AppSettings::defaultASRServiceDirectory();
    // Only the end of the path is checked, because the start depends on the environment the tests
    // run in.
    EXPECT_TRUE(fallback.endsWith("/vantu dictate/asr-service")) << fallback.toStdString();
    EXPECT_EQ(AppSettings::asrServiceDirectory(), fallback);
    defaults.setObject(Keys::asrServiceDirectory, QString(""));
    EXPECT_EQ(AppSettings::asrServiceDirectory(), fallback);
    defaults.setObject(Keys::asrServiceDirectory, QString("/srv/asr"));
    EXPECT_EQ(AppSettings::asrServiceDirectory(), "/srv/asr");
}

TEST(AppSettingsDefaultServiceFolder, IsWorkedOutOncePerProcess)
{
    const QString first = AppSettings::defaultASRServiceDirectory();
    // Created after the first call on purpose: if the folder were worked out again, the second
    // call could pick up this new data folder and differ from the first.
    TemporaryDataFolder elsewhere;
    EXPECT_EQ(AppSettings::defaultASRServiceDirectory(), first);
    EXPECT_FALSE(first.startsWith(elsewhere.path()));
}

// ---- Recogniser locales

TEST_F(AppSettingsTest, OnDeviceLocalesAreSortedByDisplayName)
{
    // ja-JP is supported but missing from the on-device list below, so it must not appear in the
    // result.
    catalog.setSupportedLocales({"fr-FR", "xx-YY", "de-DE", "ja-JP", "en-US", "en-GB"});
    catalog.setOnDeviceLocales({"fr-FR", "de-DE", "en-US", "en-GB", "xx-YY"});
    // English (United Kingdom) < English (United States) < French < German < the bare "xx-YY".
    EXPECT_EQ(AppSettings::availableOnDeviceLocaleIdentifiers(),
              (QStringList{"en-GB", "en-US", "fr-FR", "de-DE", "xx-YY"}));
    const QList<QLocale> locales = AppSettings::availableOnDeviceLocales();
    // Stops the test before the index below can run past the end. Five also shows that the unknown
    // "xx-YY" is kept rather than dropped.
    ASSERT_EQ(locales.size(), 5);
    // Identifiers use a hyphen, while QLocale::name() returns an underscore, hence "en_US" for
    // "en-US".
    EXPECT_EQ(locales[1].name(), "en_US");
}

TEST_F(AppSettingsTest, LocaleDisplayNamesNameLanguageAndTerritory)
{
    // The territory appears only when the identifier has one, and an identifier that names no
    // known language comes back unchanged. That is why "xx-YY" can still be sorted among the
    // display names.
    EXPECT_EQ(AppSettings::localeDisplayName("en-US"), "English (United States)");
    EXPECT_EQ(AppSettings::localeDisplayName("fr"), "French");
    EXPECT_EQ(AppSettings::localeDisplayName("xx-YY"), "xx-YY");
}

TEST_F(AppSettingsTest, NoOnDeviceLocaleGivesAnEmptyListAndTheCurrentLocale)
{
    // Supported locales alone are not enough; with no on-device list set, the choice falls through
    // to the default QLocale.
    catalog.setSupportedLocales({"en-US", "fr-FR"});
    EXPECT_TRUE(AppSettings::availableOnDeviceLocales().isEmpty());
    EXPECT_EQ(AppSettings::transcriptionLocale(), QLocale());
}

struct LocaleCase {
    const char* name;
    const char* language;
    QStringList onDevice;
    const char* expected; // QLocale::name()
};

class TranscriptionLocale : public AppSettingsTest, public testing::WithParamInterface<LocaleCase> {};

TEST_P(TranscriptionLocale, PrefersTheLanguagesOwnLocaleThenTheFirstByName)
{
    const LocaleCase& c = GetParam();
    catalog.setSupportedLocales({"fr-FR", "en-US", "de-DE", "uk-UA"});
    // The order given here must not matter. GermanBeforeUkrainian lists uk-UA first, but Korean
    // has no locale on the device, so the choice goes by display name and German sorts before
    // Ukrainian.
    catalog.setOnDeviceLocales(c.onDevice);
    defaults.setObject(Keys::selectedLanguage, QString(c.language));
    EXPECT_EQ(AppSettings::transcriptionLocale().name(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptionLocale,
                         testing::Values(LocaleCase{"OwnLocale", "fr", {"en-US", "fr-FR"}, "fr_FR"},
                                         LocaleCase{"UkrainianFallsToFirstByName", "uk", {"fr-FR", "en-US"}, "en_US"},
                                         LocaleCase{"GermanBeforeUkrainian", "ko", {"uk-UA", "de-DE"}, "de_DE"},
                                         LocaleCase{"UkrainianOnDevice", "uk", {"uk-UA", "de-DE"}, "uk_UA"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
