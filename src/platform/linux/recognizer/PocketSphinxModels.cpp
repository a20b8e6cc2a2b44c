/*
 * Finds the files of an installed model by testing paths under a list of root folders. Every
 * lookup goes through modelFor(), which checks the disk anew and caches nothing, so a model
 * installed while the program runs is found at the next call. Identifiers are first brought to one
 * spelling, so case and separator do not matter to a lookup.
 */
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include "platform/FileLocations.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

// Languages with published PocketSphinx models; a locale among them is usable once its
// model is installed.
const QStringList kKnownLocales = {
    "de-DE", "el-GR", "en-IN", "en-US", "es-ES", "es-MX", "fr-FR",
    "hi-IN", "it-IT", "kk-KZ", "nl-NL", "pt-BR", "ru-RU", "zh-CN",
};

// "en_us" becomes "en-US" and a lone "EN" becomes "en"; parts after the second are dropped.
QString canonical(const QString& identifier)
{
    QString id = identifier;
    id.replace(u'_', u'-');
    const auto parts = id.split(u'-');
    if (parts.size() < 2)
        return parts.value(0).toLower();
    return parts[0].toLower() + "-" + parts[1].toUpper();
}

std::optional<QString> firstExisting(const QStringList& candidates)
{
    for (const QString& c : candidates) {
        if (QFileInfo::exists(c))
            return c;
    }
    return std::nullopt;
}

} // namespace

PocketSphinxModels::PocketSphinxModels() : PocketSphinxModels(defaultModelRoots()) {}

PocketSphinxModels::PocketSphinxModels(QStringList modelRoots) : roots_(std::move(modelRoots)) {}

QStringList PocketSphinxModels::defaultModelRoots()
{
    QStringList roots{"/usr/share/pocketsphinx/model", "/usr/local/share/pocketsphinx/model"};
    // Added last, so a complete model in a system folder wins over the user's copy for the same
    // locale.
    if (auto data = applicationSupportDirectory())
        roots << *data + "/pocketsphinx/model";
    return roots;
}

QStringList PocketSphinxModels::supportedLocales() const
{
    QStringList locales = kKnownLocales;
    // Models installed by hand for other languages count too.
    for (const QString& root : roots_) {
        for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString id = canonical(entry);
            // Names without a region are passed over, and a locale already listed is not added
            // twice. modelFor() comes last because it touches the disk.
            if (id.contains(u'-') && !locales.contains(id) && modelFor(id))
                locales << id;
        }
    }
    return locales;
}

bool PocketSphinxModels::supportsOnDeviceRecognition(const QString& localeIdentifier) const
{
    return modelFor(localeIdentifier).has_value();
}

std::optional<PocketSphinxModel> PocketSphinxModels::modelFor(const QString& localeIdentifier) const
{
    const QString id = canonical(localeIdentifier);
    const QString lower = id.toLower();
    for (const QString& root : roots_) {
        const QString dir = root + "/" + lower;
        const QString hmm = dir + "/" + lower;
        if (!QFileInfo::exists(hmm + "/mdef"))
            continue;
        // The order is the preference: the .lm.bin file wins when several are present.
        const auto lm =
            firstExisting({dir + "/" + lower + ".lm.bin", dir + "/" + lower + ".lm", dir + "/" + lower + ".lm.gz"});
        const auto dict = firstExisting({dir + "/cmudict-" + lower + ".dict", dir + "/" + lower + ".dict"});
        // A root lacking either file is skipped as a whole, so one model never mixes files from
        // two roots.
        if (lm && dict)
            return PocketSphinxModel{id, hmm, *lm, *dict};
    }
    return std::nullopt;
}

} // namespace platform
