#include "platform/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
