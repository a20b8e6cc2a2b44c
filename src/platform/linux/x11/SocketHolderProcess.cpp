/*
 * Passes open descriptors to a small helper process over a socket pair, one message for each.
 * hold() starts the helper when there is no socket yet, sends, and after a failed send restarts it
 * and tries once more. socket_ and pid_ are set together at the end of a successful start() and
 * cleared together by stop(), so a negative socket_ means there is no helper to talk to.
 */
#include "platform/linux/x11/SocketHolderProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern char** environ;

namespace platform {

QString SocketHolderProcess::defaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantu-socket-holder");
}

SocketHolderProcess::SocketHolderProcess(QString program) : program_(std::move(program)) {}

SocketHolderProcess::~SocketHolderProcess() { stop(); }

void SocketHolderProcess::stop()
{
    // The holder waits out what it holds and ends on its own once our end is closed.
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    // WNOHANG because the holder may still be waiting out its descriptors; a blocking wait would
    // stall the main thread for that long.
    if (pid_ > 0)
        waitpid(pid_, nullptr, WNOHANG);
    pid_ = 0;
}

bool SocketHolderProcess::start()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The holder's end becomes its descriptor 3; kept clear of 3 here so that the move clears
    // close-on-exec.
    const int theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    close(ends[1]);
    if (theirs < 0) {
        close(ends[0]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, 3);
    // File actions run in the order they were added: the move to 3 comes first, then everything
    // from 4 up is closed, including descriptors opened elsewhere without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked or ignored signal stays so across exec, hence the empty mask and the default
    // handling set here.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Its own session: a signal to this process's group (Control+C in a terminal) leaves it be.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    const QByteArray path = QFile::encodeName(program_);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With our copy of the holder's end still open, a send after the holder's death would not
    // fail, and hold() would never restart it.
    close(theirs);
    if (failed != 0) {
        close(ends[0]);
        return false;
    }
    socket_ = ends[0];
    pid_ = pid;
    return true;
}

bool SocketHolderProcess::send(int descriptor, int milliseconds)
{
    const std::uint32_t value = std::uint32_t(milliseconds);
    iovec data{const_cast<std::uint32_t*>(&value), sizeof value};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
    ssize_t sent;
    // MSG_NOSIGNAL makes a vanished holder an error instead of a SIGPIPE that could end this
    // process, and MSG_DONTWAIT makes a full socket fail at once. Only an interrupted call is
    // repeated.
    do
        sent = sendmsg(socket_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof value);
}

// The kernel duplicates the descriptor into the message, so the caller still owns its own and may
// close it once this returns true.
bool SocketHolderProcess::hold(int descriptor, int milliseconds)
{
    if (socket_ < 0 && !start())
        return false;
    if (send(descriptor, milliseconds))
        return true;
    // The holder has gone (ended by someone): one fresh start.
    stop();
    return start() && send(descriptor, milliseconds);
}

} // namespace platform
