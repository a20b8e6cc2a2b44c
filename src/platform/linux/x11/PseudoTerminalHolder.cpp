#include "platform/linux/x11/PseudoTerminalHolder.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <unistd.h>

#include <climits>

namespace platform {

bool holdsPseudoTerminalMaster(pid_t pid, const QString& procRoot)
{
    if (pid <= 0)
        return false;
    const QByteArray folder = QFile::encodeName(procRoot) + "/" + QByteArray::number(pid) + "/fd";
    DIR* fds = opendir(folder.constData());
    if (!fds)
        return false;
    bool found = false;
    // A terminal opens its masters early; a process with thousands of descriptors is no
    // terminal worth reading through on the main thread.
    int looked = 0;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        if (++looked > 1024)
            break;
        char target[PATH_MAX];
        const QByteArray link = folder + "/" + entry->d_name;
        const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        // Opened as /dev/ptmx, or through the devpts instance's own ptmx node.
        const QByteArray path(target, length);
        if (path == "/dev/ptmx" || path == "/dev/pts/ptmx") {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

} // namespace platform
