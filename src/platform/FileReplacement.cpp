/*
 * Swaps a file's contents by renaming a finished sibling over it, and moves unwanted files aside
 * under a free name. replaceFile first follows links with resolve, so the temporary lands beside
 * the real file, then checks that file, writes, syncs, closes and renames, in that order. The
 * helpers report errno values, which reason turns into text for the caller. setAside works on the
 * path itself and follows no final link.
 */
#include "platform/FileReplacement.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kUserOnlyFile = 0600;
constexpr mode_t kUserOnlyFolder = 0700;

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    // Cutting at the slash would leave an empty name for a file in the root.
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Where the bytes for `path` must go: `path` itself, or the end of its chain of links.
struct Target {
    QByteArray path;
    bool throughLink = false;
};

// Follows one link per turn and stops at the first path that is no link or cannot be examined, so
// a missing file, even behind a dangling link, is a valid target to create.
std::optional<Target> resolve(const QByteArray& path, int* error)
{
    Target target{path, false};
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(target.path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        // Forty links are followed; finding a forty-first, as in a loop of links, ends with ELOOP.
        if (hops == 40) {
            *error = ELOOP;
            return std::nullopt;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.path.constData(), link.data(), link.size());
        if (length < 0) {
            *error = errno;
            return std::nullopt;
        }
        // readlink adds no terminating zero, so only its result tells where the name ends.
        link.truncate(length);
        // A relative link counts from the folder holding it: /a/b leading to ../c becomes /a/../c.
        target.path = link.startsWith('/') ? link : folderOf(target.path) + '/' + link;
        target.throughLink = true;
    }
}

// write may accept fewer bytes than offered, so each turn advances by what was taken; an
// interrupted call is repeated with the same bytes.
bool writeAll(int fd, const QByteArray& bytes, int* error)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        // A write that makes no progress would never end.
        if (written == 0) {
            *error = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The rename reaches the disk with the folder's own entry.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes)
{
    int error = 0;
    const auto target = resolve(QFile::encodeName(path), &error);
    if (!target)
        return reason(error);

    mode_t mode = kUserOnlyFile;
    struct stat existing {};
    const bool exists = ::stat(target->path.constData(), &existing) == 0;
    if (exists) {
        if (!S_ISREG(existing.st_mode))
            return S_ISDIR(existing.st_mode) ? reason(EISDIR) : QStringLiteral("not a plain file");
        // A rename needs write permission on the folder only, so without this check a read-only
        // file would be replaced.
        if (::access(target->path.constData(), W_OK) != 0)
            return reason(errno);
        if (target->throughLink)
            mode = existing.st_mode & 0777;
    }

    // Kept in the target's folder because rename cannot cross filesystems; mkostemp fills in the
    // X's in place.
    QByteArray temporary = target->path + ".XXXXXX";
    // Created at 0600, so the bytes are never open to others, not even for a moment.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return reason(errno);
    // Takes the code as a value because unlink may itself change errno.
    const auto fail = [&](int code) -> std::optional<QString> {
        ::unlink(temporary.constData());
        return reason(code);
    };
    if (mode != kUserOnlyFile && ::fchmod(fd, mode) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    // Someone else's file reached through a link stays theirs where we may say so (root).
    if (exists && target->throughLink && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        (void)::fchown(fd, existing.st_uid, existing.st_gid);
    error = 0;
    if (!writeAll(fd, bytes, &error) || ::fsync(fd) != 0) {
        // A zero here means writeAll succeeded and fsync failed, leaving its code in errno.
        const int code = error ? error : errno;
        ::close(fd);
        return fail(code);
    }
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(temporary.constData(), target->path.constData()) != 0)
        return fail(errno);
    syncFolder(folderOf(target->path));
    return std::nullopt;
}

SetAsideResult setAside(const QString& path, const QString& stem)
{
    const QByteArray from = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0)
        return {};
    QString name = stem;
    for (int n = 1;; ++n) {
        const QByteArray to = QFile::encodeName(name);
        // Never over an earlier file set aside.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            break;
        // The last name tried ends in -1000; if that is taken too, EEXIST is reported.
        if (errno != EEXIST || n > 1000)
            return {std::nullopt, reason(errno)};
        name = stem + QLatin1Char('-') + QString::number(n);
    }
    const QByteArray moved = QFile::encodeName(name);
    // AT_SYMLINK_NOFOLLOW: whatever took the place meanwhile, a link's target is never changed.
    if (S_ISREG(info.st_mode))
        ::fchmodat(AT_FDCWD, moved.constData(), kUserOnlyFile, AT_SYMLINK_NOFOLLOW);
    else if (S_ISDIR(info.st_mode))
        ::fchmodat(AT_FDCWD, moved.constData(), kUserOnlyFolder, AT_SYMLINK_NOFOLLOW);
    return {name, std::nullopt};
}

} // namespace platform
