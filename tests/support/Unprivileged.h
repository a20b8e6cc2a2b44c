#pragma once

#include <QString>

// Mode bits do not stop root, and the tests run as root on some machines. A test of a file or
// folder that cannot be written runs its body as an ordinary user: as root it runs itself
// again in a copy of the test program under the "nobody" user (setpriv) and takes that
// copy's result.
namespace Unprivileged {

// Whether this process is an ordinary user, so read-only modes hold.
bool isOrdinaryUser();

struct Outcome {
    // False when no copy could be started (no setpriv).
    bool started = false;
    int exitCode = -1;
    QString output;
};
// Runs the current test again as "nobody" and waits for it.
Outcome rerunCurrentTest();

} // namespace Unprivileged

// Runs the rest of the test as an ordinary user: as root the test is run again as "nobody", its
// result becomes this one's, and the test returns here. A macro, as skipping and returning must
// happen in the test itself.
#define VANTU_RUN_AS_ORDINARY_USER()                                                                                       \
    do {                                                                                                                   \
        if (!Unprivileged::isOrdinaryUser()) {                                                                             \
            const auto copy = Unprivileged::rerunCurrentTest();                                                            \
            if (!copy.started)                                                                                             \
                GTEST_SKIP() << "no setpriv to run this as an ordinary user";                                              \
            EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();                                                      \
            EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();                         \
            return;                                                                                                        \
        }                                                                                                                  \
    } while (false)
