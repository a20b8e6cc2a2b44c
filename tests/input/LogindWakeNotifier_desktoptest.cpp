#include "platform/linux/session/LogindWakeNotifier.h"

#include "support/DesktopTools.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;
using desktoptest::waitFor;

namespace {

// logind's sleep signal on a private message bus standing in for the system bus (the test
// points DBUS_SYSTEM_BUS_ADDRESS at it before the bus is first used; Qt keeps the system bus
// for the life of the process, so each test needs a process of its own, as ctest runs them).
class PrivateSystemBus {
public:
    PrivateSystemBus()
    {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_.waitForStarted() && waitFor([&] { return daemon_.canReadLine(); }))
            address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        if (!address_.isEmpty())
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    }
    ~PrivateSystemBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    bool isRunning() const { return !address_.isEmpty(); }

    void emitPrepareForSleep(bool goingToSleep)
    {
        QDBusConnection logind = QDBusConnection::connectToBus(address_, "logind-stand-in");
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << goingToSleep;
        logind.send(signal);
    }

private:
    QProcess daemon_;
    QString address_;
};

TEST(LogindWakeNotifier, observersRunAfterTheMachineWakesNotBeforeItSleeps)
{
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.isRunning());
    LogindWakeNotifier notifier;
    ASSERT_TRUE(notifier.isListening());
    int wakes = 0, removedCalls = 0;
    notifier.addWakeObserver([&] { ++wakes; });
    notifier.removeWakeObserver(notifier.addWakeObserver([&] { ++removedCalls; }));

    bus.emitPrepareForSleep(true);
    bus.emitPrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return wakes == 1; }));
    // Signals arrive in order, so the sleep signal sent first has been seen and ignored.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(removedCalls, 0);
}

TEST(LogindWakeNotifier, withoutASystemBusThereAreNoNotifications)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantu-test-bus");
    LogindWakeNotifier notifier;
    EXPECT_FALSE(notifier.isListening());
    notifier.removeWakeObserver(notifier.addWakeObserver([] {}));
}

} // namespace
