#include "platform/linux/x11/SocketHolderProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Whether the pipe's read end sees its end (every write end closed) within limitMs.
bool endSeenWithin(int readEnd, int limitMs)
{
    pollfd p{readEnd, POLLIN, 0};
    return poll(&p, 1, limitMs) == 1 && (p.revents & POLLHUP);
}

bool processEndsWithin(pid_t pid, int limitMs)
{
    for (int waited = 0; waited <= limitMs; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    return false;
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
    }
    void closeWriteEnd()
    {
        close(fds[1]);
        fds[1] = -1;
    }
    int fds[2];
};

// What the holder is for: a descriptor of ours stays open after we closed it (as if this process
// had died), for the time asked, and then closes.
TEST(SocketHolderProcess, keepsTheDescriptorOpenForTheTimeAskedAfterWeClosedIt)
{
    SocketHolderProcess holder(QStringLiteral(VANTU_SOCKET_HOLDER));
    Pipe p;
    ASSERT_TRUE(holder.hold(p.fds[1], 300));
    EXPECT_GT(holder.pid(), 0);
    p.closeWriteEnd();
    EXPECT_FALSE(endSeenWithin(p.fds[0], 0));    // still held
    EXPECT_TRUE(endSeenWithin(p.fds[0], 10000)); // and let go (well after the 300 ms)
}

TEST(SocketHolderProcess, endsOnceOurEndClosesAndWhatItHoldsIsDue)
{
    Pipe p;
    pid_t pid = 0;
    {
        SocketHolderProcess holder(QStringLiteral(VANTU_SOCKET_HOLDER));
        ASSERT_TRUE(holder.hold(p.fds[1], 200));
        pid = holder.pid();
    }
    p.closeWriteEnd();
    // It still holds the descriptor after we went away, then ends.
    EXPECT_FALSE(endSeenWithin(p.fds[0], 0));
    EXPECT_TRUE(endSeenWithin(p.fds[0], 10000));
    EXPECT_TRUE(processEndsWithin(pid, 10000));
}

TEST(SocketHolderProcess, aHolderThatWasEndedIsStartedAgain)
{
    SocketHolderProcess holder(QStringLiteral(VANTU_SOCKET_HOLDER));
    Pipe p;
    ASSERT_TRUE(holder.hold(p.fds[1], 1));
    const pid_t first = holder.pid();
    kill(first, SIGKILL);
    ASSERT_TRUE(processEndsWithin(first, 10000));
    EXPECT_TRUE(holder.hold(p.fds[1], 1));
    EXPECT_NE(holder.pid(), first);
}

TEST(SocketHolderProcess, noHolderProgramMeansNoHold)
{
    SocketHolderProcess holder(QStringLiteral("/nonexistent/vantu-socket-holder"));
    Pipe p;
    EXPECT_FALSE(holder.hold(p.fds[1], 100));
}

} // namespace
