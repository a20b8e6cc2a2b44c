#pragma once

#include "settings/AutoCloseDelay.h"
#include "settings/TranscriptionModel.h"
#include "settings/TriggerKey.h"
#include "settings/VoiceLanguage.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// The user's preferences, read from the user defaults at the moment of each call: nothing is
// cached, so a change made anywhere applies at the next read. Absent or malformed values give
// the defaults. Safe from any thread.
class AppSettings {
public:
    AppSettings() = delete;

    // The keys of the user defaults, shared with the settings window, which binds them directly.
    struct Keys {
        static inline const QString triggerKey = QStringLiteral("triggerKey");
        static inline const QString selectedLanguage = QStringLiteral("selectedLanguage");
        static inline const QString transcriptionModel = QStringLiteral("transcriptionModel");
        static inline const QString modelChosenByUser = QStringLiteral("modelChosenByUser");
        static inline const QString autoPasteEnabled = QStringLiteral("autoPasteEnabled");
        static inline const QString autoCopyEnabled = QStringLiteral("autoCopyEnabled");
        static inline const QString grammarCheckEnabled = QStringLiteral("grammarCheckEnabled");
        static inline const QString spokenPunctuationEnabled = QStringLiteral("spokenPunctuationEnabled");
        static inline const QString numbersAsDigitsEnabled = QStringLiteral("numbersAsDigitsEnabled");
        static inline const QString sentenceCapitalsEnabled = QStringLiteral("sentenceCapitalsEnabled");
        static inline const QString spaceBetweenDictationsEnabled = QStringLiteral("spaceBetweenDictationsEnabled");
        static inline const QString soundEnabled = QStringLiteral("soundEnabled");
        static inline const QString showWidgetEnabled = QStringLiteral("showWidgetEnabled");
        static inline const QString autoCloseDelay = QStringLiteral("autoCloseDelay");
        static inline const QString darkAppearanceEnabled = QStringLiteral("darkAppearanceEnabled");
        static inline const QString glassBackgroundEnabled = QStringLiteral("glassBackgroundEnabled");
        static inline const QString asrServiceDirectory = QStringLiteral("asrServiceDirectory");
    };

    // The double-tap key; an absent or unknown value is control.
    static TriggerKey triggerKey();
    // English when absent or unknown.
    static VoiceLanguage selectedLanguage();

    // The stored model while it is usable, otherwise the best available one. Never writes.
    static TranscriptionModel transcriptionModel();
    static void setTranscriptionModel(TranscriptionModel model);
    // Whether the model can run for the selected language with what is on disk now.
    static bool isModelUsable(TranscriptionModel model);
    // Parakeet when usable, else Whisper when on disk, else the platform recogniser.
    static TranscriptionModel bestAvailableModel();
    // Moves the stored model to the best available one unless the user's own usable pick
    // stands. Call on the main thread.
    static void adoptBestAvailableModel();
    static bool modelChosenByUser();

    // The recogniser locale for the selected language, or the nearest usable one.
    static QLocale transcriptionLocale();
    // The recogniser's on-device locales, sorted by display name.
    static QList<QLocale> availableOnDeviceLocales();
    // The same list as identifiers ("en-US"), as the recogniser names them.
    static QStringList availableOnDeviceLocaleIdentifiers();
    // The name of a locale identifier as it is sorted and shown ("English (United States)");
    // the identifier itself when there is no name.
    static QString localeDisplayName(const QString& identifier);

    static bool autoPasteEnabled();
    static bool autoCopyEnabled();
    static bool grammarCheckEnabled();
    // The text rules, all on unless turned off: "comma" and "new line" become marks and
    // breaks; numbers are written as digits where typed text has them; sentence starts, names
    // and questions get their capitals and "?"; a dictation right after another into the same
    // window starts with a blank.
    static bool spokenPunctuationEnabled();
    static bool numbersAsDigitsEnabled();
    static bool sentenceCapitalsEnabled();
    static bool spaceBetweenDictationsEnabled();
    static bool soundEnabled();
    static bool showWidgetEnabled();
    static bool darkAppearanceEnabled();
    static bool glassBackgroundEnabled();
    static AutoCloseDelay autoCloseDelay();

    // The stored service folder, or the default one when none is stored.
    static QString asrServiceDirectory();
    // The installer's service folder; worked out once per process.
    static QString defaultASRServiceDirectory();
};
