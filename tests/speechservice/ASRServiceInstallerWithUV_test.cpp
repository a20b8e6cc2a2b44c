// The installer driving the stand-in `uv`: the dependency install, the model downloads with
// their retries, and the launch-time update.
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/LocalModelStore.h"

#include "doubles/FakePortListeners.h"
#include "doubles/VirtualMainQueue.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

using Installer = ASRServiceInstaller;
using Engine = Installer::ModelEngine;
using namespace std::chrono_literals;

namespace {

bool systemHasUV()
{
    for (const char* path : {"/opt/homebrew/bin/uv", "/usr/local/bin/uv", "/opt/local/bin/uv",
                             "/home/linuxbrew/.linuxbrew/bin/uv", "/usr/bin/uv"}) {
        if (QFileInfo(path).isExecutable())
            return true;
    }
    return false;
}

class ASRServiceInstallerWithUV : public ::testing::Test {
protected:
    VirtualMainQueue queue;
    TemporaryDataFolder data;
    StandInUV uv;

    QString service() const { return data.supportFolder() + "/asr-service"; }

    // Runs the install to its end and returns its error, or nullopt on success. It also checks
    // that the callback comes on the main thread and exactly once.
    std::optional<Installer::InstallError> installDependencies()
    {
        // The outer optional tells whether the callback has come, the inner one whether it brought
        // an error. An empty inner value is therefore a finished, successful install.
        std::optional<std::optional<Installer::InstallError>> answer;
        int calls = 0;
        Installer::installDependencies([&](std::optional<Installer::InstallError> error) {
            EXPECT_TRUE(queue.isMainThread());
            ++calls;
            answer = error;
        });
        EXPECT_TRUE(queue.runUntil([&] { return answer.has_value(); }, 60s));
        // Drains what is still queued after the answer, so that a second callback would be counted
        // below.
        queue.runUntilIdle();
        EXPECT_EQ(calls, 1);
        // After a timeout the caller gets an error, because a plain nullopt would read as success.
        return answer.value_or(Installer::InstallError::writeFailed("no answer"));
    }

    // Counts download runs by their third argument, as in "run python download.py parakeet". The
    // "sync" run has a single argument, so value(2) is an empty string there and adds 0.
    int downloadRuns() const
    {
        int runs = 0;
        for (const auto& run : uv.runs())
            runs += run.arguments.value(2) == "download.py";
        return runs;
    }
};

} // namespace

TEST_F(ASRServiceInstallerWithUV, InstallingTheDependenciesRunsSyncInTheServiceFolderWithTheRunEnvironment)
{
    EXPECT_EQ(installDependencies(), std::nullopt);
    EXPECT_TRUE(QFileInfo(service() + "/.venv/bin/python").isExecutable());
    EXPECT_EQ(QFile(service() + "/main.py").size(), Installer::mainPySource().size()) << "the files come first";
    const auto runs = uv.runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].arguments, QStringList{"sync"});
    EXPECT_EQ(runs[0].folder, service());
    // The whole value is compared, so a folder inherited from the test's own PATH would show up
    // here.
    EXPECT_EQ(runs[0].path, uv.home() + "/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(runs[0].hfHome, data.supportFolder() + "/models");
}

TEST_F(ASRServiceInstallerWithUV, AFailedSyncReportsItsExitStatus)
{
    uv.setEnvironment("VANTU_STANDIN_UV_SYNC_EXIT", "3");
    EXPECT_EQ(installDependencies(), Installer::InstallError::writeFailed("dependency install failed (exit 3)"));
    EXPECT_FALSE(QFileInfo::exists(service() + "/.venv/bin/python"));
}

TEST_F(ASRServiceInstallerWithUV, AUVThatCannotStartIsAWriteFailureWithTheReason)
{
    // Overwriting the script in place keeps its permission bits, so it is still found as an
    // executable file, but the system cannot start it because its interpreter does not exist.
    QFile script(uv.path());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    const auto error = installDependencies();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, Installer::InstallError::Kind::writeFailed);
    EXPECT_FALSE(error->reason.isEmpty());
    // That prefix belongs to a sync that ran and ended with a bad status; a program that did not
    // start must give another reason.
    EXPECT_FALSE(error->reason.startsWith("dependency install failed"));
}

TEST_F(ASRServiceInstallerWithUV, WithoutUVTheInstallSaysSoAndNoDownloadRuns)
{
    if (systemHasUV())
        GTEST_SKIP() << "this machine has uv installed in a system folder";
    // Removes the only uv the search could still find, now that the system folders are known to
    // have none.
    QFile::remove(uv.path());
    EXPECT_EQ(installDependencies(), Installer::InstallError::uvNotFound());
    std::optional<bool> downloaded;
    Installer::downloadModel(Engine::parakeet, 3, [&](bool ok) { downloaded = ok; });
    // No process has to be waited for, so running the queued work is enough to bring the answer.
    queue.runUntilIdle();
    EXPECT_EQ(downloaded, false);
    EXPECT_TRUE(uv.runs().isEmpty());
}

TEST_F(ASRServiceInstallerWithUV, BothModelsDownloadIntoTheHubCacheAndCountAsPresent)
{
    ASSERT_EQ(installDependencies(), std::nullopt);
    uv.setEnvironment("VANTU_STANDIN_DOWNLOAD_BYTES", "50000");
    for (const Engine engine : {Engine::parakeet, Engine::whisper}) {
        std::optional<bool> downloaded;
        Installer::downloadModel(engine, 3, [&](bool ok) {
            EXPECT_TRUE(queue.isMainThread());
            downloaded = ok;
        });
        ASSERT_TRUE(queue.runUntil([&] { return downloaded.has_value(); }, 60s));
        EXPECT_TRUE(*downloaded);
        EXPECT_TRUE(LocalModelStore::isModelDownloaded(engine));
    }
    const auto runs = uv.runs();
    // One sync from the install, then one download for each engine, without a retry.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[1].arguments, (QStringList{"run", "python", "download.py", "parakeet"}));
    EXPECT_EQ(runs[2].arguments, (QStringList{"run", "python", "download.py", "whisper"}));
    EXPECT_EQ(runs[2].folder, service());
    // Two weight files make 100000 bytes. Counting both the stored file and the link to it would
    // give about 200000, far above the upper bound; the 1000 bytes of slack leave room for small
    // files beside the weights.
    EXPECT_GE(LocalModelStore::downloadedModelsByteSize(), 2 * 50000);
    EXPECT_LT(LocalModelStore::downloadedModelsByteSize(), 2 * 50000 + 1000) << "each weight file counted once";
}

TEST_F(ASRServiceInstallerWithUV, AFailingDownloadIsTriedAttemptsTimesThreeSecondsApartThenReportsFalse)
{
    ASSERT_EQ(installDependencies(), std::nullopt);
    uv.setEnvironment("VANTU_STANDIN_FAIL", "download-whisper");
    std::optional<bool> downloaded;
    Installer::downloadModel(Engine::whisper, 3, [&](bool ok) { downloaded = ok; });
    // Each pass covers one attempt and the 3 seconds after it. At 2.9 seconds the count of runs
    // must not have moved, and the last 0.1 either starts the next run or, in the third pass,
    // brings the answer. The pause therefore follows the last attempt too, and false is reported
    // after 9 seconds of virtual time.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each run ends with its pause queued on the clock; nothing more happens until it passes.
        ASSERT_TRUE(queue.runUntil([&] { return queue.pendingCount() > 0; }, 60s)) << attempt;
        EXPECT_EQ(downloadRuns(), attempt);
        queue.advance(2.9);
        EXPECT_EQ(downloadRuns(), attempt);
        EXPECT_FALSE(downloaded.has_value());
        queue.advance(0.1);
    }
    EXPECT_EQ(downloaded, false);
    EXPECT_EQ(downloadRuns(), 3);
}

TEST_F(ASRServiceInstallerWithUV, AttemptsBelowOneStillMakeOneAttempt)
{
    ASSERT_EQ(installDependencies(), std::nullopt);
    uv.setEnvironment("VANTU_STANDIN_FAIL", "download-parakeet");
    std::optional<bool> downloaded;
    // Zero attempts are raised to one: the run below happens, fails, and is reported after the
    // usual pause.
    Installer::downloadModel(Engine::parakeet, 0, [&](bool ok) { downloaded = ok; });
    ASSERT_TRUE(queue.runUntil([&] { return queue.pendingCount() > 0; }, 60s));
    queue.advance(3.0);
    EXPECT_EQ(downloaded, false);
    EXPECT_EQ(downloadRuns(), 1);
}

TEST_F(ASRServiceInstallerWithUV, ARunThatSucceedsWithoutTheWeightFileIsAFailedAttempt)
{
    ASSERT_EQ(installDependencies(), std::nullopt);
    // The run itself ends well but leaves no weights, so the exit status alone must not count as
    // success.
    uv.setEnvironment("VANTU_STANDIN_FAIL", "weightless-parakeet");
    std::optional<bool> downloaded;
    Installer::downloadModel(Engine::parakeet, 2, [&](bool ok) { downloaded = ok; });
    ASSERT_TRUE(queue.runUntil([&] { return queue.pendingCount() > 0; }, 60s));
    // The first run is over and the next starts only when the pause has passed.
    uv.setEnvironment("VANTU_STANDIN_FAIL", "");
    queue.advance(3.0);
    // Advancing the clock only starts the second run. That run is a real process, so its end has
    // to be waited for.
    ASSERT_TRUE(queue.runUntil([&] { return downloaded.has_value(); }, 60s));
    EXPECT_EQ(downloaded, true) << "the second attempt brings the weights";
    EXPECT_EQ(downloadRuns(), 2);
}

TEST_F(ASRServiceInstallerWithUV, AUVThatCannotStartEndsTheDownloadAtOnceWithoutRetry)
{
    ASSERT_EQ(installDependencies(), std::nullopt);
    // The broken script is put in place after the install, which needs a working uv.
    QFile script(uv.path());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    std::optional<bool> downloaded;
    Installer::downloadModel(Engine::parakeet, 3, [&](bool ok) { downloaded = ok; });
    ASSERT_TRUE(queue.runUntil([&] { return downloaded.has_value(); }, 60s));
    EXPECT_EQ(downloaded, false);
    // The virtual clock has not moved, so the answer came without the 3-second pause that follows
    // a run that failed.
    EXPECT_EQ(queue.now(), 0.0) << "no pause";
}

TEST_F(ASRServiceInstallerWithUV, TheLaunchUpdateStopsTheServiceOnlyWhenItRewroteTheFiles)
{
    // A sleeping child process plays the old service. The fake lookup reports it as this user's
    // listener on the port, with the service folder as its working folder and main.py as its
    // program, which is what makes it count as ours.
    FakePortListeners listeners;
    listeners.setCurrentUserId(getuid());
    QProcess oldService;
    oldService.start("/bin/sleep", {"60"});
    ASSERT_TRUE(oldService.waitForStarted());
    listeners.addListener("127.0.0.1", 8721, getuid(), {oldService.processId()});
    listeners.setProcess(oldService.processId(), service(), {"python3", "main.py"});

    // Puts current files in place first, so that the first launch update finds nothing to rewrite.
    ASSERT_TRUE(std::holds_alternative<Installer::InstallOutcome>(Installer::ensureInstalled()));
    bool done = false;
    Installer::ensureUpToDateAtLaunch([&] {
        EXPECT_TRUE(queue.isMainThread());
        done = true;
    });
    ASSERT_TRUE(queue.runUntil([&] { return done; }, 60s));
    // A false answer means the process was still running after 200 milliseconds.
    EXPECT_FALSE(oldService.waitForFinished(200)) << "current files: the running service is left alone";

    QFile marker(service() + "/.installed-version");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An older version in the marker makes the files count as out of date, so the second update
    // rewrites them and has to stop the service.
    marker.write("6");
    marker.close();
    done = false;
    Installer::ensureUpToDateAtLaunch([&] { done = true; });
    ASSERT_TRUE(queue.runUntil([&] { return done; }, 60s));
    EXPECT_TRUE(oldService.waitForFinished(10000));
    // For a process ended by a signal, QProcess on Unix gives the signal number as its exit code.
    EXPECT_EQ(oldService.exitCode(), SIGTERM);
    QFile rewritten(service() + "/.installed-version");
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_EQ(rewritten.readAll(), "8");
}
