#pragma once

#include "platform/ServiceSlot.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>

namespace platform {

// One socket listening on a TCP port.
struct TcpListener {
    QHostAddress address; // the local address it is bound to; 0.0.0.0 or :: for every address
    quint16 port = 0;
    uint ownerUid = 0;
    quint64 socketInode = 0;

    // True when a connection to 127.0.0.1 on this port may reach this socket. An IPv6 socket
    // bound to :: counts: unless it is IPv6-only (which /proc does not tell) it takes IPv4 too.
    bool servesIPv4Loopback() const;
};

// Who listens on a TCP port of this machine: the sockets, their owners, the processes that
// hold them. Reads the system's tables each time; safe from any thread.
class PortListeners {
public:
    virtual ~PortListeners() = default;

    // Every listening socket of `port`, IPv4 and IPv6, of any user.
    virtual QList<TcpListener> listenersOnPort(quint16 port) const = 0;
    // The processes holding the socket, among those this user may inspect.
    virtual QList<qint64> processesHoldingSocket(quint64 socketInode) const = 0;
    // The user this process runs as.
    virtual uint currentUserId() const = 0;
    // The working folder of a process of this user; empty when it cannot be told.
    virtual QString workingDirectory(qint64 pid) const = 0;
    // The command line of a process, one entry per argument; empty when it cannot be told.
    virtual QStringList commandLine(qint64 pid) const = 0;
};

inline PortListeners& portListeners() { return ServiceSlot<PortListeners>::get(); }
inline void installPortListeners(PortListeners* listeners) { ServiceSlot<PortListeners>::set(listeners); }

} // namespace platform
