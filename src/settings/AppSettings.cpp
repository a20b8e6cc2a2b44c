/*
 * Turns raw values in the user defaults into typed preferences, with a fallback when a value is
 * missing or can't be parsed. The speech model takes more than a lookup: isModelUsable combines
 * the selected language with the downloaded models, bestAvailableModel ranks the models by that
 * answer, and transcriptionModel and adoptBestAvailableModel turn to the ranking when the stored
 * model won't do. The locale functions form a second chain, from the recogniser's catalog through
 * filtering and sorting to one locale for the selected language. Writes to the defaults go through
 * setTranscriptionModel.
 */
#include "settings/AppSettings.h"

#include "platform/FileLocations.h"
#include "platform/SpeechRecognizerCatalog.h"
#include "platform/UserDefaults.h"
#include "speechservice/LocalModelStore.h"

#include <QMetaType>

#include <algorithm>

namespace {

// A Boolean key counts only when it holds a Boolean; anything else reads as absent.
bool storedBoolean(const QString& key, bool fallback)
{
    const QVariant value = platform::userDefaults().object(key);
    // The type is tested first because QVariant::toBool also converts numbers and strings: a
    // stored integer 0 would read as false, whereas here it gives the fallback.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return fallback;
}

// Empty both for an absent key and for an unknown raw value. Usability isn't judged here, so
// callers can tell "nothing stored" from "stored but not usable now".
std::optional<TranscriptionModel> storedModel()
{
    const auto raw = platform::userDefaults().stringForKey(AppSettings::Keys::transcriptionModel);
    if (!raw)
        return std::nullopt;
    return TranscriptionModel::fromRawValue(*raw);
}

// Code-point order of the composed text: no locale-aware collation, so the order is the same
// on every machine.
bool precedesByCodePoints(const QString& a, const QString& b)
{
    // Composing first makes "é" compare the same whether stored as one code point or as "e" plus
    // an accent. UCS-4 is needed because UTF-16 surrogates (0xD800 to 0xDFFF) would put U+1F600
    // before U+FF01.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

TriggerKey AppSettings::triggerKey()
{
    if (const auto raw = platform::userDefaults().stringForKey(Keys::triggerKey)) {
        if (const auto key = TriggerKey::fromRawValue(*raw))
            return *key;
    }
    return TriggerKey::control;
}

VoiceLanguage AppSettings::selectedLanguage()
{
    if (const auto raw = platform::userDefaults().stringForKey(Keys::selectedLanguage)) {
        if (const auto language = VoiceLanguage::fromRawValue(*raw))
            return *language;
    }
    return VoiceLanguage::english;
}

TranscriptionModel AppSettings::transcriptionModel()
{
    const auto stored = storedModel();
    // An unusable stored model is passed over but stays in the defaults, so it applies again once
    // its download or a matching language is back.
    if (stored && isModelUsable(*stored))
        return *stored;
    return bestAvailableModel();
}

void AppSettings::setTranscriptionModel(TranscriptionModel model)
{
    platform::userDefaults().setObject(Keys::transcriptionModel, model.rawValue());
}

bool AppSettings::isModelUsable(TranscriptionModel model)
{
    switch (model.value()) {
    case TranscriptionModel::appleOnDevice:
        return true;
    case TranscriptionModel::parakeetLocal:
        // Both conditions must hold: with Korean selected, Parakeet is unusable even when
        // downloaded, and the language test spares the disk check.
        return selectedLanguage().isSupportedByParakeet() && LocalModelStore::isModelDownloaded(ModelEngine::parakeet);
    case TranscriptionModel::whisperLocal:
        return LocalModelStore::isModelDownloaded(ModelEngine::whisper);
    }
    return false;
}

TranscriptionModel AppSettings::bestAvailableModel()
{
    if (isModelUsable(TranscriptionModel::parakeetLocal))
        return TranscriptionModel::parakeetLocal;
    if (isModelUsable(TranscriptionModel::whisperLocal))
        return TranscriptionModel::whisperLocal;
    // Needs no check, since isModelUsable accepts this model unconditionally; that is what
    // guarantees a result.
    return TranscriptionModel::appleOnDevice;
}

void AppSettings::adoptBestAvailableModel()
{
    const auto stored = storedModel();
    // All three conditions are needed to keep the stored model. A stored whisperLocal that the
    // user didn't choose gives way to parakeetLocal once that is usable; a chosen model that is no
    // longer usable is replaced too, and the modelChosenByUser flag stays as it was.
    if (stored && isModelUsable(*stored) && modelChosenByUser())
        return;
    const TranscriptionModel best = bestAvailableModel();
    if (!stored || *stored != best)
        setTranscriptionModel(best);
}

bool AppSettings::modelChosenByUser() { return storedBoolean(Keys::modelChosenByUser, false); }

QLocale AppSettings::transcriptionLocale()
{
    const QString wanted = selectedLanguage().appleLocaleIdentifier();
    const QStringList available = availableOnDeviceLocaleIdentifiers();
    // The match is on the exact identifier text, so the table in VoiceLanguage and the catalog
    // must spell locales alike ("en-US").
    if (available.contains(wanted))
        return QLocale(wanted);
    // The first entry is first by display name, not the closest language: if "ko-KR" is missing
    // and the list holds de-DE and en-US, the result is en-US, as "English" sorts before "German".
    if (!available.isEmpty())
        return QLocale(available.first());
    // With no on-device locale at all, this is Qt's default locale.
    return QLocale();
}

QList<QLocale> AppSettings::availableOnDeviceLocales()
{
    QList<QLocale> locales;
    for (const QString& identifier : availableOnDeviceLocaleIdentifiers())
        locales.append(QLocale(identifier));
    return locales;
}

QStringList AppSettings::availableOnDeviceLocaleIdentifiers()
{
    const platform::SpeechRecognizerCatalog& catalog = platform::speechRecognizerCatalog();
    // Keeps the name beside its identifier, so each name is built once rather than at every
    // comparison of the sort.
    struct Named {
        QString identifier;
        QString name;
    };
    QList<Named> kept;
    for (const QString& identifier : catalog.supportedLocales()) {
        if (catalog.supportsOnDeviceRecognition(identifier))
            kept.append({identifier, localeDisplayName(identifier)});
    }
    // Stable, so identifiers with equal display names keep the catalog's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Named& a, const Named& b) { return precedesByCodePoints(a.name, b.name); });
    QStringList identifiers;
    for (const Named& entry : kept)
        identifiers.append(entry.identifier);
    return identifiers;
}

QString AppSettings::localeDisplayName(const QString& identifier)
{
    // Qt carries locale names in English and in each locale's own language only, so names are
    // given in English, as an English-speaking desktop shows them.
    const QLocale locale(identifier);
    // QLocale falls back to the C locale for a name it can't parse, so the identifier is shown
    // instead of "C".
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    QString name = QLocale::languageToString(locale.language());
    // QLocale fills in a likely territory when none is given: "en" alone would become "English
    // (United States)". Looking for a separator in the identifier keeps it "English".
    const bool namesTerritory = identifier.contains(u'-') || identifier.contains(u'_');
    if (namesTerritory && locale.territory() != QLocale::AnyTerritory)
        name += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    return name;
}

bool AppSettings::autoPasteEnabled() { return storedBoolean(Keys::autoPasteEnabled, true); }

bool AppSettings::autoCopyEnabled() { return storedBoolean(Keys::autoCopyEnabled, false); }

bool AppSettings::grammarCheckEnabled() { return storedBoolean(Keys::grammarCheckEnabled, false); }

bool AppSettings::spokenPunctuationEnabled() { return storedBoolean(Keys::spokenPunctuationEnabled, true); }

bool AppSettings::numbersAsDigitsEnabled() { return storedBoolean(Keys::numbersAsDigitsEnabled, true); }

bool AppSettings::sentenceCapitalsEnabled() { return storedBoolean(Keys::sentenceCapitalsEnabled, true); }

bool AppSettings::spaceBetweenDictationsEnabled() { return storedBoolean(Keys::spaceBetweenDictationsEnabled, true); }

bool AppSettings::soundEnabled() { return storedBoolean(Keys::soundEnabled, true); }

bool AppSettings::showWidgetEnabled()
{
    // Any stored object counts here, read with the platform's Boolean conversion.
    platform::UserDefaults& defaults = platform::userDefaults();
    // Absence is tested apart from the conversion, because the default here is true.
    if (!defaults.object(Keys::showWidgetEnabled).isValid())
        return true;
    return defaults.boolForKey(Keys::showWidgetEnabled);
}

bool AppSettings::darkAppearanceEnabled() { return storedBoolean(Keys::darkAppearanceEnabled, true); }

bool AppSettings::glassBackgroundEnabled() { return storedBoolean(Keys::glassBackgroundEnabled, true); }

AutoCloseDelay AppSettings::autoCloseDelay()
{
    // The condition tests presence, not the number, so a stored 0 reaches fromRawValue and gives
    // off. A stored 9 matches no case and gives three seconds.
    if (const auto raw = platform::userDefaults().integerForKey(Keys::autoCloseDelay)) {
        if (const auto delay = AutoCloseDelay::fromRawValue(*raw))
            return *delay;
    }
    return AutoCloseDelay::threeSeconds;
}

QString AppSettings::asrServiceDirectory()
{
    const auto stored = platform::userDefaults().stringForKey(Keys::asrServiceDirectory);
    // An empty stored string counts as not set.
    if (stored && !stored->isEmpty())
        return *stored;
    return defaultASRServiceDirectory();
}

QString AppSettings::defaultASRServiceDirectory()
{
    // Initialised on the first call, which C++ makes thread-safe; later changes to the environment
    // have no effect until the process restarts.
    static const QString directory = [] {
        if (const auto serviceFolder = LocalModelStore::serviceDirectory())
            return *serviceFolder;
        // Without a data folder from the environment, use where it lies by default here.
        return platform::homeDirectory() + QStringLiteral("/.local/share/vantu dictate/asr-service");
    }();
    return directory;
}
