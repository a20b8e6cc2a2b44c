#pragma once

#include <QString>

#include <sys/types.h>

namespace platform {

// Keeps descriptors of this process open in another, small process of ours for a while, so
// that what they lead to outlives this process if it is killed. The other process
// (vantu-socket-holder) is started with posix_spawn on first use and kept: handing it a
// descriptor is one message on a socket, with no fork of this (large) process. Main thread.
class SocketHolderProcess {
public:
    explicit SocketHolderProcess(QString program = defaultProgram());
    ~SocketHolderProcess();
    SocketHolderProcess(const SocketHolderProcess&) = delete;
    SocketHolderProcess& operator=(const SocketHolderProcess&) = delete;

    // The holder next to the executable.
    static QString defaultProgram();

    // The holder keeps its own copy of `descriptor` open for `milliseconds` from now, whether
    // this process lives or not. False when the holder cannot be started or reached.
    bool hold(int descriptor, int milliseconds);

    // The holder's process, 0 before it was started.
    pid_t pid() const { return pid_; }

private:
    bool start();
    void stop();
    bool send(int descriptor, int milliseconds);

    QString program_;
    int socket_ = -1;
    pid_t pid_ = 0;
};

} // namespace platform
