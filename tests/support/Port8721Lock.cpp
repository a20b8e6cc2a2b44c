#include "support/Port8721Lock.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether the service could bind 127.0.0.1:8721 now, the way its server does (SO_REUSEADDR).
bool portIsBindable()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8721);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(sock);
    return bound;
}

} // namespace

Port8721Lock::Port8721Lock()
{
    fd_ = ::open("/tmp/vantu-port8721.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // The previous holder's closed connections can keep the port from being bound for up to a
    // minute (TIME_WAIT entries of a server that did not allow address reuse).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
    while (fd_ >= 0 && !portIsBindable() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

Port8721Lock::~Port8721Lock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}
