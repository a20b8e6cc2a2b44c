#pragma once

#include "platform/PortListeners.h"

#include <QMap>

#include <atomic>
#include <mutex>

// Listening sockets and their processes as the test sets them. Installs itself while it lives.
// The current user is 1000 unless the test says otherwise.
class FakePortListeners : public platform::PortListeners {
public:
    FakePortListeners();
    ~FakePortListeners() override;

    QList<platform::TcpListener> listenersOnPort(quint16 port) const override;
    QList<qint64> processesHoldingSocket(quint64 socketInode) const override;
    uint currentUserId() const override { return currentUserId_; }
    QString workingDirectory(qint64 pid) const override;
    QStringList commandLine(qint64 pid) const override;

    // Adds a socket listening on address:port owned by uid, held by pids; returns its inode.
    quint64 addListener(const QString& address, quint16 port, uint uid, QList<qint64> pids = {});
    // What the process `pid` shows as its working folder and command line.
    void setProcess(qint64 pid, const QString& workingDirectory, const QStringList& commandLine = {});
    void clear();
    void setCurrentUserId(uint uid) { currentUserId_ = uid; }
    int lookups() const { return lookups_; }

private:
    mutable std::mutex mutex_; // the client looks from background threads
    QList<platform::TcpListener> listeners_;
    QMap<quint64, QList<qint64>> holders_;
    QMap<qint64, std::pair<QString, QStringList>> processes_;
    quint64 nextInode_ = 1000;
    uint currentUserId_ = 1000;
    mutable std::atomic<int> lookups_{0};
    platform::PortListeners* previous_;
};
