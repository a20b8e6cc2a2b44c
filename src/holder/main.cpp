// vantu-socket-holder: started once by vantu dictate and kept while it runs. For each message
// on descriptor 3 (a sequenced-packet socket) it is handed one open descriptor and a number of
// milliseconds, and keeps the descriptor open that long. vantu dictate hands it its X
// connection with each timed key chord: the X server drops the chord's remaining events the
// moment the connection closes, so if vantu dictate is killed in the middle of a chord, this
// process keeps the connection open until the chord has run and no key is left held. When
// vantu dictate's end of the socket closes, it waits out what it holds and exits.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int controlSocket = 3;
// A chord takes well under a second; a longer hold is a request gone wrong.
constexpr std::uint32_t longestHold = 10000;

struct Held {
    int descriptor;
    std::int64_t until; // CLOCK_MONOTONIC milliseconds
};

std::int64_t nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One message: the hold time, and the descriptor in its ancillary data. False at the end of
// the socket (or on an error that will not pass).
bool receive(std::vector<Held>& held)
{
    std::uint32_t milliseconds = 0;
    iovec data{&milliseconds, sizeof milliseconds};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(controlSocket, &message, MSG_CMSG_CLOEXEC);
    if (length < 0)
        return errno == EINTR || errno == EAGAIN;
    if (length == 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (length == sizeof milliseconds && i == 0)
                held.push_back({descriptor, nowMs() + std::min(milliseconds, longestHold)});
            else
                close(descriptor);
        }
    }
    return true;
}

void closeDue(std::vector<Held>& held)
{
    const std::int64_t now = nowMs();
    for (auto it = held.begin(); it != held.end();) {
        if (it->until <= now) {
            close(it->descriptor);
            it = held.erase(it);
        } else {
            ++it;
        }
    }
}

int msUntilNext(const std::vector<Held>& held)
{
    if (held.empty())
        return -1;
    std::int64_t next = held.front().until;
    for (const Held& h : held)
        next = std::min(next, h.until);
    return int(std::max<std::int64_t>(0, next - nowMs()));
}

} // namespace

int main()
{
    std::vector<Held> held;
    bool open = true;
    while (open || !held.empty()) {
        if (open) {
            pollfd control{controlSocket, POLLIN, 0};
            const int ready = poll(&control, 1, msUntilNext(held));
            if (ready > 0)
                open = receive(held);
            else if (ready < 0 && errno != EINTR)
                open = false;
        } else {
            const int wait = msUntilNext(held);
            timespec pause{wait / 1000, (wait % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
        }
        closeDue(held);
    }
    return 0;
}
