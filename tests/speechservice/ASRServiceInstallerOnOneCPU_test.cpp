// The installer's uv runs on a machine with one CPU (as under taskset -c 0), where the
// process-wide pool has a single thread: a download that takes seconds must leave that pool,
// which Qt's painting and the service client's own steps use, free all the while.
#include "speechservice/ASRServiceInstaller.h"

#include "platform/linux/network/ProcNetPortListeners.h"
#include "platform/linux/session/QtMainQueue.h"
#include "settings/AppSettings.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/ServiceContactRecord.h"

#include "doubles/InMemoryUserDefaults.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sched.h>

using Installer = ASRServiceInstaller;

namespace {

// Lets Qt's event loop (and with it the real main queue) run until `done` holds.
bool runEventsUntil(const std::function<bool()>& done, int limitMilliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

TEST(ASRServiceInstallerOnOneCPU, ADownloadOfFiveSecondsLeavesTheProcessWidePoolAndTheClientFree)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(QThread::idealThreadCount(), 1);
    // The pool as Qt sizes it on a one-CPU machine, whenever it was made in this process.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    platform::QtMainQueue queue; // a real program runs: the real clock
    platform::installMainQueue(&queue);
    platform::ProcNetPortListeners listeners;
    platform::installPortListeners(&listeners);
    InMemoryUserDefaults defaults;
    TemporaryDataFolder data;
    StandInUV uv;
    const ServiceContactRecord record;

    std::optional<std::optional<Installer::InstallError>> installed;
    Installer::installDependencies([&](auto error) { installed = error; });
    ASSERT_TRUE(runEventsUntil([&] { return installed.has_value(); }));
    ASSERT_FALSE(installed->has_value());
    defaults.setObject(AppSettings::Keys::asrServiceDirectory, data.supportFolder() + "/asr-service");

    // The stand-in's download waits 5 seconds, then leaves this file behind.
    const QString unblocked = uv.home() + "/download-unblocked";
    uv.setEnvironment("VANTU_STANDIN_UV_BLOCK_SECONDS", "5");
    uv.setEnvironment("VANTU_STANDIN_UV_UNBLOCKED", unblocked.toUtf8());
    const auto downloadStillBlocked = [&] { return !QFile::exists(unblocked); };
    std::optional<bool> downloaded, timerFiredDuringDownload, poolRanDuringDownload, clientAnsweredDuringDownload;
    Installer::downloadModel(Installer::ModelEngine::parakeet, 1, [&](bool ok) { downloaded = ok; });
    ASSERT_TRUE(runEventsUntil([&] { return uv.runs().size() == 2; })) << "the download run did not start";

    // While uv runs: a main-queue timer, work for the pool, and a question to the service client
    // (the settings window's readiness check), each as the app does them.
    queue.after(0.2, [&] {
        timerFiredDuringDownload = downloadStillBlocked();
        QThreadPool::globalInstance()->start([&] {
            const bool during = downloadStillBlocked();
            queue.post([&, during] { poolRanDuringDownload = during; });
        });
        LocalASRSidecarClient::warmth([&](const ServiceWarmth&) { clientAnsweredDuringDownload = downloadStillBlocked(); });
    });
    ASSERT_TRUE(runEventsUntil([&] { return downloaded && poolRanDuringDownload && clientAnsweredDuringDownload; }));

    EXPECT_EQ(timerFiredDuringDownload, true);
    EXPECT_EQ(poolRanDuringDownload, true) << "the pool waited for the uv run";
    EXPECT_EQ(clientAnsweredDuringDownload, true) << "the client waited for the uv run";
    EXPECT_EQ(downloaded, true);
    EXPECT_TRUE(QFile::exists(unblocked)) << "the stand-in download did not block";

    platform::installPortListeners(nullptr);
    platform::installMainQueue(nullptr);
}
