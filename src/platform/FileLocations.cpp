#include "platform/FileLocations.h"

#include <QDir>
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

} // namespace platform
