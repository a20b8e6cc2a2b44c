#include "platform/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::optional<QString> writable(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(path);
}
} // namespace

std::optional<QString> applicationSupportDirectory() { return writable(QStandardPaths::GenericDataLocation); }

std::optional<QString> userConfigDirectory() { return writable(QStandardPaths::GenericConfigLocation); }

std::optional<QString> privateTemporaryDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString folder = runtime.isEmpty()
        ? QDir::tempPath() + QStringLiteral("/vantu-dictate-") + QString::number(::getuid())
        : QDir::cleanPath(QFile::decodeName(runtime)) + QStringLiteral("/vantu dictate");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // lstat: a link planted in the shared folder must not lead our files elsewhere.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return std::nullopt;
    return folder;
}

QString homeDirectory() { return QDir::homePath(); }

bool makePrivateDirectory(const QString& path)
{
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString folder = QDir::cleanPath(path);
    const QFileInfo info(folder);
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        // Created with its mode, so it is never open to others, not even for a moment.
        QDir().mkdir(folder, ownerOnly);
    }
    if (!QFileInfo(folder).isDir())
        return false;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::permissions(folder) & others)
        QFile::setPermissions(folder, ownerOnly);
    return true;
}

} // namespace platform
