#pragma once

#include <QList>
#include <QString>

#include "platform/PortListeners.h"

// Who holds the speech service's port, as far as this user can tell. Only our own service
// program (run from our service folder) is ever sent a request or stopped; anything else on
// the port is someone else's and is left alone.
enum class ServicePortHolder {
    nobody,         // no socket takes connections to 127.0.0.1 on the port
    ourService,     // every such socket is held by our service program
    anotherUser,    // a socket of another user
    anotherProgram, // a socket of this user held by another program, or by a process this user cannot see
};

namespace ServicePortOwnership {

// Reads the system's tables; any thread. `serviceFolder` is the folder our service runs from.
ServicePortHolder holder(const platform::PortListeners& listeners, quint16 port, const QString& serviceFolder);
// The processes of this user, other than this one, that listen on `port` and run our service
// program from `serviceFolder`.
QList<qint64> ourServiceProcesses(const platform::PortListeners& listeners, quint16 port, const QString& serviceFolder);
// Whether `pid` runs our service program: its working folder is the service folder, or an
// argument of its command line is the service folder's main.py.
bool runsOurService(const platform::PortListeners& listeners, qint64 pid, const QString& serviceFolder);

} // namespace ServicePortOwnership
