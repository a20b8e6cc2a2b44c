// The real service program, installed and started through the stand-in `uv`, listening on its
// port, and ended by the installer through the listener lookup of /proc.
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/ServicePort.h"

#include "doubles/VirtualMainQueue.h"
#include "platform/linux/network/ProcNetPortListeners.h"
#include "support/Port8721Lock.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using Installer = ASRServiceInstaller;
using namespace std::chrono_literals;

namespace {

bool someoneListens(const platform::PortListeners& listeners)
{
    return !listeners.listenersOnPort(speechServicePort).isEmpty();
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(ASRServiceInstallerOnTheServicePort, StopsTheRunningServiceProgramOfThisUser)
{
    Port8721Lock portLock;
    ASSERT_TRUE(portLock.isHeld());
    platform::ProcNetPortListeners listeners;
    platform::installPortListeners(&listeners);
    VirtualMainQueue queue;
    TemporaryDataFolder data;
    StandInUV uv;

    std::optional<std::optional<Installer::InstallError>> installed;
    Installer::installDependencies([&](std::optional<Installer::InstallError> error) { installed = error; });
    ASSERT_TRUE(queue.runUntil([&] { return installed.has_value(); }, 60s));
    ASSERT_EQ(*installed, std::nullopt);

    QProcess service;
    service.setProgram(*Installer::findUV());
    service.setArguments({"run", "python", "main.py"});
    service.setWorkingDirectory(data.supportFolder() + "/asr-service");
    service.setProcessEnvironment(Installer::environment(*Installer::findUV()));
    QByteArray errors;
    // A program that ignores the machine-wide lock may hold the port for a moment: wait for it
    // to let go and start again, a few times.
    for (int attempt = 0; attempt < 5 && !someoneListens(listeners); ++attempt) {
        waitFor([&] { return !someoneListens(listeners); });
        service.start();
        ASSERT_TRUE(service.waitForStarted());
        // waitForFinished(0) lets the process object notice an early exit.
        waitFor([&] { return someoneListens(listeners) || service.waitForFinished(0); });
        errors += service.readAllStandardError();
        if (service.state() == QProcess::NotRunning && !errors.contains("address already in use"))
            break;
    }
    ASSERT_EQ(service.state(), QProcess::Running) << errors.toStdString();
    const auto found = listeners.listenersOnPort(speechServicePort);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].address, QHostAddress(QHostAddress::LocalHost)) << "the service binds loopback only";
    EXPECT_EQ(listeners.processesHoldingSocket(found[0].socketInode), QList<qint64>{service.processId()});

    Installer::stopRunningService();

    EXPECT_TRUE(service.waitForFinished(30000));
    EXPECT_TRUE(waitFor([&] { return !someoneListens(listeners); }));
    platform::installPortListeners(nullptr);
}
