#pragma once

#include "platform/SpeechRecognizerCatalog.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The files of one installed PocketSphinx model.
struct PocketSphinxModel {
    QString localeIdentifier;  // "en-US"
    QString acousticModelDir;  // -hmm
    QString languageModelPath; // -lm
    QString dictionaryPath;    // -dict
};

// Finds PocketSphinx models in the usual install folders, laid out as Debian's
// pocketsphinx-en-us: <root>/en-us/{en-us/, en-us.lm.bin, cmudict-en-us.dict}.
class PocketSphinxModels : public SpeechRecognizerCatalog {
public:
    // Looks in /usr/share, /usr/local/share and the user's data folder.
    PocketSphinxModels();
    explicit PocketSphinxModels(QStringList modelRoots);

    static QStringList defaultModelRoots();

    QStringList supportedLocales() const override;
    bool supportsOnDeviceRecognition(const QString& localeIdentifier) const override;

    // The installed model for a locale identifier ("en-US" or "en_US"), when there is one.
    std::optional<PocketSphinxModel> modelFor(const QString& localeIdentifier) const;

private:
    QStringList roots_;
};

} // namespace platform
