#pragma once

#include <QString>

#include <sys/types.h>

namespace platform {

// Whether the process holds the master side of a pseudo-terminal open: what every terminal
// emulator does for the shell it runs. Read from /proc/<pid>/fd, which the kernel answers from
// memory; only this user's processes can be looked at (false otherwise). `procRoot` is the
// proc file system's mount point.
bool holdsPseudoTerminalMaster(pid_t pid, const QString& procRoot = QStringLiteral("/proc"));

} // namespace platform
