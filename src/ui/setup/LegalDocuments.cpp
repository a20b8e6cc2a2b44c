/*
 * Reads the legal texts from compiled-in resources, keeps the record of their acceptance in the
 * user defaults, and hands a text to a viewer as a file. resourceName() supplies both the resource
 * path that text() reads and the name of the file that open() writes, so renaming a document there
 * also requires renaming its resource.
 */
#include "ui/setup/LegalDocuments.h"

#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

// The legal texts are compiled into a static library; this pulls them in.
static void initLegalResources() { Q_INIT_RESOURCE(legal); }

namespace LegalDocuments {
namespace {
const QString versionKey = QStringLiteral("acceptedLegalVersion");
const QString dateKey = QStringLiteral("acceptedLegalAt");
} // namespace

QString resourceName(Document document)
{
    switch (document) {
    case Document::license:
        return QStringLiteral("License Agreement");
    case Document::privacy:
        return QStringLiteral("Privacy Policy");
    case Document::thirdPartyNotices:
        return QStringLiteral("Third-Party Notices");
    }
    return {};
}

std::optional<QByteArray> text(Document document)
{
    // Has to come before the first access to :/legal; registering the resource again on later
    // calls does no harm.
    initLegalResources();
    QFile file(QStringLiteral(":/legal/%1.txt").arg(resourceName(document)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool hasAcceptedCurrentVersion()
{
    const QVariant value = platform::userDefaults().object(versionKey);
    // A value of another type counts as not accepted. The versions are compared for equality, not
    // order, so a stored later version also leads to false.
    return value.typeId() == QMetaType::QString && value.toString() == currentVersion;
}

void recordAcceptance()
{
    platform::userDefaults().setObject(versionKey, currentVersion);
    platform::userDefaults().setObject(dateKey, platform::mainQueue().currentDate());
}

void open(Document document, const std::function<void(const QUrl&)>& openURL)
{
    const std::optional<QByteArray> content = text(document);
    const std::optional<QString> folder = platform::privateTemporaryDirectory();
    if (!content || !folder || !openURL)
        return;
    // A viewer needs a file; the private folder keeps it the user's own.
    const QString path = QDir(*folder).filePath(resourceName(document) + QStringLiteral(".txt"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Narrowed to the owner before any text is written; the file appears under its final name only
    // at commit().
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(*content);
    // commit() also fails after an earlier write error, so this one check covers write() too, and
    // no viewer is opened on a partial text.
    if (!file.commit())
        return;
    openURL(QUrl::fromLocalFile(path));
}

} // namespace LegalDocuments
