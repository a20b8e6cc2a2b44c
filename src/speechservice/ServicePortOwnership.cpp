/*
 * Works out who holds a port by asking a PortListeners for the listening sockets, then for the
 * processes holding each one, then for each process's folder and command line. runsOurService is
 * the test the other two functions rest on: holder needs every holding process to pass it, while
 * ourServiceProcesses collects the ones that do. Nothing is kept between calls.
 */
#include "speechservice/ServicePortOwnership.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

// The same folder whichever way it is written (links, trailing slashes, dots).
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
    // A file that is gone by now: its folder's real name with the file's.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file. If /srv/link points to /opt/s, a deleted
    // /srv/link/main.py still becomes /opt/s/main.py; with the folder gone too, only the text of
    // the path is tidied.
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

namespace ServicePortOwnership {

bool runsOurService(const platform::PortListeners& listeners, qint64 pid, const QString& serviceFolder)
{
    if (serviceFolder.isEmpty())
        return false;
    const QString folder = canonical(serviceFolder);
    const QString workingDirectory = listeners.workingDirectory(pid);
    if (!workingDirectory.isEmpty() && canonical(workingDirectory) == folder)
        return true;
    const QString program = folder + QStringLiteral("/main.py");
    for (const QString& argument : listeners.commandLine(pid)) {
        // Only a first filter: with the service in /opt/s, an ordinary file /tmp/xmain.py gets
        // past it but fails the full comparison below.
        if (!argument.endsWith(QStringLiteral("main.py")))
            continue;
        // A relative argument is relative to that process's folder, not to ours.
        const bool relative = QFileInfo(argument).isRelative();
        if (relative && workingDirectory.isEmpty())
            continue;
        if (canonical(relative ? workingDirectory + QLatin1Char('/') + argument : argument) == program)
            return true;
    }
    return false;
}

ServicePortHolder holder(const platform::PortListeners& listeners, quint16 port, const QString& serviceFolder)
{
    const uint me = listeners.currentUserId();
    bool anyListener = false;
    bool foreignProgram = false;
    for (const platform::TcpListener& listener : listeners.listenersOnPort(port)) {
        if (!listener.servesIPv4Loopback())
            continue;
        anyListener = true;
        // Another user's socket outranks every other finding, so it ends the search. A foreign
        // program only sets a flag, because a later listener may still be another user's.
        if (listener.ownerUid != me)
            return ServicePortHolder::anotherUser;
        const QList<qint64> pids = listeners.processesHoldingSocket(listener.socketInode);
        // A socket of ours that no process we can see holds: a sandbox or container of this user.
        if (pids.isEmpty())
            foreignProgram = true;
        for (const qint64 pid : pids) {
            // One failing process is enough: a socket shared by our service and another program
            // counts as anotherProgram.
            if (!runsOurService(listeners, pid, serviceFolder))
                foreignProgram = true;
        }
    }
    if (!anyListener)
        return ServicePortHolder::nobody;
    return foreignProgram ? ServicePortHolder::anotherProgram : ServicePortHolder::ourService;
}

QList<qint64> ourServiceProcesses(const platform::PortListeners& listeners, quint16 port, const QString& serviceFolder)
{
    const uint me = listeners.currentUserId();
    const qint64 self = ::getpid();
    QList<qint64> pids;
    for (const platform::TcpListener& listener : listeners.listenersOnPort(port)) {
        if (listener.ownerUid != me)
            continue;
        for (const qint64 pid : listeners.processesHoldingSocket(listener.socketInode)) {
            // A process may hold several of these sockets, so contains() lists it once. The cheap
            // checks run before the folder and command line are looked up.
            if (pid > 0 && pid != self && !pids.contains(pid) && runsOurService(listeners, pid, serviceFolder))
                pids.append(pid);
        }
    }
    return pids;
}

} // namespace ServicePortOwnership
