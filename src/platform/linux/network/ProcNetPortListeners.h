#pragma once

#include "platform/PortListeners.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Listening sockets from /proc/net/tcp and /proc/net/tcp6; the processes holding one from the
// socket links in /proc/<pid>/fd. Only the processes of users whose /proc entries this user
// may read are seen, which for an ordinary user means its own.
class ProcNetPortListeners : public PortListeners {
public:
    explicit ProcNetPortListeners(QString procRoot = QStringLiteral("/proc"));

    QList<TcpListener> listenersOnPort(quint16 port) const override;
    QList<qint64> processesHoldingSocket(quint64 socketInode) const override;
    uint currentUserId() const override;
    QString workingDirectory(qint64 pid) const override;
    QStringList commandLine(qint64 pid) const override;

    // The listening sockets of `port` in the text of a /proc/net/tcp or tcp6 table.
    static QList<TcpListener> parseTable(const QByteArray& table, bool ipv6, quint16 port);

private:
    QString procRoot_;
};

} // namespace platform
