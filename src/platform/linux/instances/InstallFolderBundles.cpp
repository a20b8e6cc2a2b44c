#include "platform/linux/instances/InstallFolderBundles.h"

#include "platform/FileLocations.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <map>

#include <unistd.h>

namespace platform {
namespace {

std::map<QString, QString> readMetadata(const QString& location)
{
    std::map<QString, QString> values;
    QFile file(QDir(location).filePath(InstallFolderBundles::metadataFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // A metadata file is a few lines; anything larger is not ours.
    const QByteArray data = file.read(64 * 1024);
    for (const QByteArray& rawLine : data.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (line.isEmpty() || line.startsWith(u'#') || eq <= 0)
            continue;
        values[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return values;
}

bool isInside(const QString& path, const QString& folder) { return !folder.isEmpty() && path.startsWith(folder + u'/'); }

// What an install put outside its folder, relative to its prefix. Installs older than the list
// made the command link, the menu entry, the AppStream description and the icons.
QStringList installedFilesOutside(const QString& location)
{
    QFile list(QDir(location).filePath(InstallFolderBundles::installedFilesListName()));
    if (list.open(QIODevice::ReadOnly)) {
        QStringList paths;
        for (const QByteArray& line : list.read(64 * 1024).split('\n')) {
            const QString path = QString::fromUtf8(line).trimmed();
            if (!path.isEmpty() && !path.startsWith(u'#'))
                paths << path;
        }
        return paths;
    }
    const QString id = UserDefaults::domainName();
    QStringList paths = {QStringLiteral("bin/vantu-dictate"), QStringLiteral("share/applications/%1.desktop").arg(id),
                         QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id),
                         QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id)};
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        paths << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id);
    return paths;
}

// Removes what the install in `folder` (already moved away) left under `prefix`: only plain
// files and links named by its list, inside the prefix, owned by this user; a link only while
// it still leads into the folder that was moved.
void removeInstalledFilesOutside(const QStringList& relativePaths, const QString& prefix, const QString& folder)
{
    const QString root = QDir::cleanPath(prefix);
    for (const QString& relative : relativePaths) {
        if (QDir::isAbsolutePath(relative))
            continue;
        const QString path = QDir::cleanPath(QDir(root).filePath(relative));
        if (!isInside(path, root) || isInside(path, folder))
            continue;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            const QString target = QDir::cleanPath(QDir(info.absolutePath()).filePath(info.symLinkTarget()));
            if (target != folder && !isInside(target, folder))
                continue;
        } else if (!info.isFile() || info.ownerId() != ::getuid()) {
            continue;
        }
        QFile::remove(path);
    }
}

} // namespace

std::optional<QString> InstallFolderBundles::mainBundleIdentifier() { return UserDefaults::domainName(); }

QString InstallFolderBundles::mainExecutablePath()
{
    QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // An executable replaced on disk while it runs shows as "… (deleted)".
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

QString InstallFolderBundles::mainBundleLocation() { return QFileInfo(mainExecutablePath()).absolutePath(); }

std::optional<QString> InstallFolderBundles::readVersionFromDisk(const QString& location)
{
    const auto values = readMetadata(location);
    const auto it = values.find(QStringLiteral("Version"));
    if (it == values.end() || it->second.isEmpty())
        return std::nullopt;
    return it->second;
}

QString InstallFolderBundles::versionOf(const QString& location)
{
    return readVersionFromDisk(location).value_or(QStringLiteral("0"));
}

QString InstallFolderBundles::resolvingSymlinks(const QString& location)
{
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(location) : canonical;
}

bool InstallFolderBundles::exists(const QString& location) { return QFileInfo::exists(location); }

std::vector<QString> InstallFolderBundles::installedCopies(const QString& bundleIdentifier)
{
    QStringList dataDirs;
    if (const auto home = applicationSupportDirectory())
        dataDirs << *home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    dataDirs << system.split(u':', Qt::SkipEmptyParts);

    std::vector<QString> copies;
    for (const QString& dir : dataDirs) {
        const QString entry = QDir(dir).filePath(QStringLiteral("applications/%1.desktop").arg(bundleIdentifier));
        if (!QFileInfo::exists(entry))
            continue;
        const QString folder = QDir::cleanPath(QDir(dir).filePath(QStringLiteral("../lib/vantu-dictate")));
        if (QFileInfo::exists(QDir(folder).filePath(metadataFileName())))
            copies.push_back(folder);
    }
    return copies;
}

bool InstallFolderBundles::isRemovableCopy(const QString& location, const QString& bundleIdentifier)
{
    const QFileInfo folder(location);
    if (!folder.isDir() || folder.isSymLink())
        return false;
    const auto values = readMetadata(location);
    auto value = [&](const char* key) {
        const auto it = values.find(QString::fromLatin1(key));
        return it == values.end() ? QString() : it->second;
    };
    // Only a folder that an install made for this application: never a build tree, never a
    // folder that merely holds a copy of the executable.
    if (value("Identifier") != bundleIdentifier || value("InstallFolder") != QStringLiteral("true"))
        return false;
    if (folder.ownerId() != ::getuid())
        return false;
    // A place of the user's own: inside the home folder, and writable where it lies. System
    // prefixes such as /usr and /opt are outside it.
    const QString home = QFileInfo(homeDirectory()).canonicalFilePath();
    const QString path = folder.canonicalFilePath();
    if (!isInside(path, home))
        return false;
    const QString parent = QFileInfo(path).absolutePath();
    return ::access(QFile::encodeName(parent).constData(), W_OK) == 0
           && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

void InstallFolderBundles::moveToTrash(const QString& location)
{
    const QString folder = QFileInfo(location).canonicalFilePath();
    if (folder.isEmpty())
        return;
    const QStringList outside = installedFilesOutside(folder);
    if (!QFile::moveToTrash(folder))
        return;
    // The older copy's link, menu entry and icons would otherwise stay behind: a dangling
    // command, and a menu entry of the same name shadowing the newer copy's.
    removeInstalledFilesOutside(outside, QDir::cleanPath(QDir(folder).filePath(QStringLiteral("../.."))), folder);
}

void InstallFolderBundles::startDetachedShell(const QString& script, const QString& argumentZero)
{
    QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, argumentZero});
}

} // namespace platform
