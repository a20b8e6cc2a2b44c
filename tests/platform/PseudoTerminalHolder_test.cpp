/*
 * Checks whether a process is recognised as the holder of a pseudo-terminal's master side, using
 * child processes, the test process itself, and process ids or folders that lead nowhere.
 */
#include "platform/linux/x11/PseudoTerminalHolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace platform;

namespace {

TEST(PseudoTerminalHolder, aProcessHoldingAMasterIsFoundAndOneWithoutIsNot)
{
    QProcess plain;
    plain.start("sleep", {"30"});
    ASSERT_TRUE(plain.waitForStarted());
    EXPECT_FALSE(holdsPseudoTerminalMaster(pid_t(plain.processId())));

    // script(1) runs its command on a pseudo-terminal whose master it holds, as a terminal does.
    QProcess terminal;
    terminal.start("script", {"-q", "-c", "sleep 30", "/dev/null"});
    ASSERT_TRUE(terminal.waitForStarted());
    bool found = false;
    // Tries up to 200 times with 10 ms between, about two seconds in all, and stops at the first
    // success.
    for (int i = 0; i < 200 && !found; ++i) {
        found = holdsPseudoTerminalMaster(pid_t(terminal.processId()));
        if (!found)
            usleep(10000); // script opens the master right after it starts
    }
    EXPECT_TRUE(found);
    plain.kill();
    terminal.kill();
    plain.waitForFinished();
    terminal.waitForFinished();
}

TEST(PseudoTerminalHolder, thisProcessOnceItOpensAMaster)
{
    // The test process must hold no master beforehand, or the change below would show nothing.
    EXPECT_FALSE(holdsPseudoTerminalMaster(getpid()));
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    EXPECT_TRUE(holdsPseudoTerminalMaster(getpid()));
    close(master);
    // The answer follows the descriptors open now, so it turns false again once the master is
    // closed.
    EXPECT_FALSE(holdsPseudoTerminalMaster(getpid()));
}

TEST(PseudoTerminalHolder, noProcessOrNoneToLookAt)
{
    EXPECT_FALSE(holdsPseudoTerminalMaster(0));
    EXPECT_FALSE(holdsPseudoTerminalMaster(-1));
    // The process is real, but the folder given in place of /proc does not exist, which must also
    // read as no.
    EXPECT_FALSE(holdsPseudoTerminalMaster(getpid(), QStringLiteral("/nonexistent")));
}

} // namespace
