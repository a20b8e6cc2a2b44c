/*
 * Reads the kernel's text tables and symbolic links under one proc folder to tell which sockets
 * listen on a port and which processes hold them. A lookup runs in steps: listenersOnPort() yields
 * rows that carry a socket inode, processesHoldingSocket() turns an inode into process
 * identifiers, and workingDirectory() and commandLine() describe one of those. Nothing is cached
 * between calls, so a process found in one step may be gone by the next. What cannot be read comes
 * back empty, not as an error.
 */
#include "platform/linux/network/ProcNetPortListeners.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int tcpListenState = 0x0A;

// The kernel prints each 32-bit word of an address as a host-order number; putting the
// numbers back into memory in host order gives the address bytes in network order.
bool parseAddress(const QByteArray& hex, bool ipv6, QHostAddress& address)
{
    const int words = ipv6 ? 4 : 1;
    // The exact length, 8 hex digits or 32, keeps the four-byte copies below inside `bytes`.
    if (hex.size() != words * 8)
        return false;
    quint8 bytes[16];
    for (int w = 0; w < words; ++w) {
        bool ok = false;
        const quint32 word = hex.mid(w * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + w * 4, &word, 4);
    }
    if (ipv6) {
        address.setAddress(bytes);
    } else {
        quint32 networkOrder;
        std::memcpy(&networkOrder, bytes, 4);
        // The 32-bit overload wants a host-order number, unlike the byte-array one used for IPv6.
        address.setAddress(qFromBigEndian(networkOrder));
    }
    return true;
}

QByteArray readProcFile(const QString& path)
{
    // /proc files report size 0, so read until the end rather than by size.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

ProcNetPortListeners::ProcNetPortListeners(QString procRoot) : procRoot_(std::move(procRoot)) {}

QList<TcpListener> ProcNetPortListeners::parseTable(const QByteArray& table, bool ipv6, quint16 port)
{
    QList<TcpListener> found;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        // Columns are padded with runs of spaces; collapsing them keeps the field indexes fixed.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (fields.size() < 10)
            continue;
        bool ok = false;
        if (fields[3].toInt(&ok, 16) != tcpListenState || !ok)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2)
            continue;
        // The port is hex too, but already in reading order: 1F90 is 8080.
        const uint localPort = local[1].toUInt(&ok, 16);
        if (!ok || localPort != port)
            continue;
        TcpListener listener;
        if (!parseAddress(local[0], ipv6, listener.address))
            continue;
        listener.port = port;
        // From here the columns used are decimal, not hex.
        listener.ownerUid = fields[7].toUInt(&ok);
        if (!ok)
            continue;
        listener.socketInode = fields[9].toULongLong(&ok);
        if (!ok)
            continue;
        found.append(listener);
    }
    return found;
}

QList<TcpListener> ProcNetPortListeners::listenersOnPort(quint16 port) const
{
    // A table that cannot be opened reads as empty text and adds no rows, so a system without IPv6
    // still gets its IPv4 listeners.
    QList<TcpListener> all = parseTable(readProcFile(procRoot_ + QStringLiteral("/net/tcp")), false, port);
    all += parseTable(readProcFile(procRoot_ + QStringLiteral("/net/tcp6")), true, port);
    return all;
}

QList<qint64> ProcNetPortListeners::processesHoldingSocket(quint64 socketInode) const
{
    QList<qint64> pids;
    if (socketInode == 0)
        return pids;
    // The closing bracket matters: with the whole text compared, inode 12 does not match
    // socket:[123].
    const QByteArray wanted = "socket:[" + QByteArray::number(socketInode) + ']';
    const QDir proc(procRoot_);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // Another user's fd folder cannot be listed; it lists nothing and is skipped.
        const QByteArray fdFolder = QFile::encodeName(proc.filePath(entry + QStringLiteral("/fd")));
        DIR* fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        while (const dirent* link = ::readdir(fds)) {
            if (link->d_name[0] == '.')
                continue;
            const QByteArray path = fdFolder + '/' + link->d_name;
            char target[64];
            // readlink() adds no terminating NUL, so the length comes from `n`. The wanted text
            // has at most 29 characters, so a longer target cut at 64 cannot match.
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            if (n > 0 && QByteArray(target, int(n)) == wanted) {
                pids.append(pid);
                // One match is enough: a process holding the socket through several descriptors is
                // listed once.
                break;
            }
        }
        ::closedir(fds);
    }
    return pids;
}

uint ProcNetPortListeners::currentUserId() const { return ::getuid(); }

QString ProcNetPortListeners::workingDirectory(qint64 pid) const
{
    const QByteArray link = QFile::encodeName(procRoot_ + QStringLiteral("/%1/cwd").arg(pid));
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    // A completely filled buffer may hold a cut path, so it counts as a failure.
    if (n <= 0 || n == ssize_t(sizeof target))
        return {};
    return QFile::decodeName(QByteArray(target, int(n)));
}

QStringList ProcNetPortListeners::commandLine(qint64 pid) const
{
    QFile file(procRoot_ + QStringLiteral("/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    // Arguments are separated by NULs; beyond 64 KiB the rest is dropped, and the last argument
    // may be cut short.
    for (const QByteArray& argument : file.read(64 * 1024).split('\0'))
        arguments.append(QFile::decodeName(argument));
    // The table ends with a NUL, which leaves one empty piece behind it.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

} // namespace platform
