#include "support/Port8721Lock.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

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

// The process that holds a flock on the file open as `fd`, from /proc/locks; 0 when none.
long flockHolder(int fd)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4711 08:01:123456 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> device) || kind != "FLOCK")
            continue;
        const auto inode = device.substr(device.rfind(':') + 1);
        if (inode == std::to_string(file.st_ino))
            return pid;
    }
    return 0;
}

bool isAncestor(long pid)
{
    for (long current = ::getppid(); current > 1;) {
        if (current == pid)
            return true;
        std::ifstream status("/proc/" + std::to_string(current) + "/status");
        std::string line;
        long parent = 0;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0)
                parent = std::stol(line.substr(5));
        current = parent;
    }
    return false;
}

bool processExists(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The processes that have the lock file open: who keeps a lock whose taker has ended.
std::string processesWithFileOpen(int fd)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return {};
    std::string found;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const auto name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == ::getpid())
            continue;
        std::error_code error;
        for (const auto& open : std::filesystem::directory_iterator(process.path() / "fd", error)) {
            struct stat target {};
            if (::stat(open.path().c_str(), &target) == 0 && target.st_ino == file.st_ino && target.st_dev == file.st_dev) {
                std::ifstream commandLine(process.path() / "cmdline");
                std::string command;
                std::getline(commandLine, command);
                std::replace(command.begin(), command.end(), '\0', ' ');
                found += "\n  " + name + " " + command;
                break;
            }
        }
    }
    return found;
}

// Waits for the lock, for a while: per test it is held for seconds, so a long wait means a
// process kept it that never lets go, and the test should say which rather than hang.
bool takeLock(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // A run wrapped in `flock /tmp/vantu-port8721.lock …` holds it for us already: taking it
    // again from a child would wait for ever.
    const long firstHolder = flockHolder(fd);
    if (firstHolder > 0 && isAncestor(firstHolder))
        return true;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> holderGoneSince;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const auto now = std::chrono::steady_clock::now();
        const long holder = flockHolder(fd);
        // The lock outlives its taker when the taker's children inherited the descriptor.
        if (holder > 0 && !processExists(holder)) {
            if (!holderGoneSince)
                holderGoneSince = now;
        } else {
            holderGoneSince.reset();
        }
        const bool orphaned = holderGoneSince && now - *holderGoneSince > std::chrono::seconds(60);
        if (orphaned || now - start > std::chrono::minutes(10)) {
            std::cerr << "the lock of port 8721 is still held after "
                      << std::chrono::duration_cast<std::chrono::seconds>(now - start).count() << " s by process " << holder
                      << (orphaned ? " (ended)" : "") << "; open in:" << processesWithFileOpen(fd) << std::endl;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

} // namespace

Port8721Lock::Port8721Lock()
{
    fd_ = ::open("/tmp/vantu-port8721.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0 && !takeLock(fd_)) {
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
