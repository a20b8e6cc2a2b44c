#include "platform/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

std::optional<QString> supportDirectory()
{
    const auto base = applicationSupportDirectory();
    if (!base)
        return std::nullopt;
    return *base + QStringLiteral("/vantu dictate");
}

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

bool makePrivateDirectory(const QString& path, QString* failure)
{
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return false;
    };
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(path));
    // Every folder made on the way is made with its mode, so none is ever open to others, not
    // even for a moment; folders that were there already keep theirs.
    for (qsizetype end = folder.indexOf('/', 1);; end = folder.indexOf('/', end + 1)) {
        const QByteArray step = end < 0 ? folder : folder.left(end);
        struct stat info {};
        if (::stat(step.constData(), &info) != 0 && ::mkdir(step.constData(), 0700) != 0 && errno != EEXIST)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (end < 0)
            break;
    }
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(QStringLiteral("a file is in the way"));
    // Our own folder is narrowed when an earlier copy left it open; a folder reached through a
    // link is someone's choice and keeps its mode.
    struct stat own {};
    if (::lstat(folder.constData(), &own) == 0 && S_ISDIR(own.st_mode) && (own.st_mode & 077))
        ::fchmodat(AT_FDCWD, folder.constData(), 0700, AT_SYMLINK_NOFOLLOW);
    return true;
}

} // namespace platform
