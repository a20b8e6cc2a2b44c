/*
 * Answers port and process lookups from tables the test fills: addListener gives a socket its
 * inode, the inode leads to the pids holding it, and a pid leads to what setProcess stored. One
 * mutex guards the tables. The listeners displaced on construction are put back on destruction, so
 * overlapping instances must end in reverse order.
 */
#include "doubles/FakePortListeners.h"

FakePortListeners::FakePortListeners() : previous_(platform::ServiceSlot<platform::PortListeners>::tryGet())
{
    platform::installPortListeners(this);
}

FakePortListeners::~FakePortListeners() { platform::installPortListeners(previous_); }

QList<platform::TcpListener> FakePortListeners::listenersOnPort(quint16 port) const
{
    // Atomic, so lookups() can read it without the mutex.
    ++lookups_;
    std::lock_guard lock(mutex_);
    QList<platform::TcpListener> found;
    for (const auto& listener : listeners_) {
        if (listener.port == port)
            found.append(listener);
    }
    return found;
}

QList<qint64> FakePortListeners::processesHoldingSocket(quint64 socketInode) const
{
    std::lock_guard lock(mutex_);
    // An unknown inode gives an empty list, just like a socket added without pids.
    return holders_.value(socketInode);
}

quint64 FakePortListeners::addListener(const QString& address, quint16 port, uint uid, QList<qint64> pids)
{
    platform::TcpListener listener;
    listener.address = QHostAddress(address);
    listener.port = port;
    listener.ownerUid = uid;
    std::lock_guard lock(mutex_);
    // The first socket gets 1000, the next 1001; clear() leaves the counter alone, so inodes are
    // not reused.
    listener.socketInode = nextInode_++;
    listeners_.append(listener);
    holders_.insert(listener.socketInode, std::move(pids));
    return listener.socketInode;
}

QString FakePortListeners::workingDirectory(qint64 pid) const
{
    std::lock_guard lock(mutex_);
    return processes_.value(pid).first;
}

QStringList FakePortListeners::commandLine(qint64 pid) const
{
    std::lock_guard lock(mutex_);
    return processes_.value(pid).second;
}

void FakePortListeners::setProcess(qint64 pid, const QString& workingDirectory, const QStringList& commandLine)
{
    std::lock_guard lock(mutex_);
    processes_.insert(pid, {workingDirectory, commandLine});
}

void FakePortListeners::clear()
{
    std::lock_guard lock(mutex_);
    listeners_.clear();
    holders_.clear();
    processes_.clear();
}
