// The setup and reset job against scripted neighbours on the virtual clock.
#include "speechservice/ASRResetCoordinator.h"

#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include <memory>
#include <thread>

using Installer = ASRServiceInstaller;
using InstallError = Installer::InstallError;
using Engine = Installer::ModelEngine;

namespace {

// Neighbours that hold every request until the test answers it, and log what was asked.
struct ScriptedNeighbours {
    // The pending completions. Each is empty until the coordinator makes the matching request, and
    // calling an empty one throws, so a test can only answer what was really asked.
    std::function<void(Installer::InstallResult)> prepared;
    std::function<void()> stopped;
    std::function<void(std::optional<InstallError>)> installed;
    // Keyed by engine, so an entry also proves that the request was made. Check with count():
    // operator[] would insert an empty function and make a missing request look present.
    std::map<Engine, std::function<void(bool)>> downloads;
    std::map<QString, std::function<void(bool)>> verifications;
    std::function<void(qint64)> measured;
    qint64 bytesOnDisk = 0;
    // True answers a measurement inside the request itself, with bytesOnDisk. False parks the
    // completion in measured, so that a test can deliver it late.
    bool answerMeasuresAtOnce = true;
    // Every request in the order it was made, with its arguments in the text, so that one list
    // comparison checks both sequence and parameters.
    QStringList calls;
    QString storedDirectory;

    // The lambdas capture this, so the neighbours must stay where they are and outlive the
    // coordinator that receives the services.
    ASRResetServices services()
    {
        ASRResetServices s;
        s.prepareServiceFiles = [this](auto completion) {
            calls << "prepare";
            prepared = std::move(completion);
        };
        s.stopRunningService = [this](auto completion) {
            calls << "stop";
            stopped = std::move(completion);
        };
        s.installDependencies = [this](auto completion) {
            calls << "install";
            installed = std::move(completion);
        };
        s.downloadModel = [this](Engine engine, int attempts, auto completion) {
            // The attempt count goes into the entry: three attempts for Parakeet are logged as
            // "download parakeet x3".
            calls << QString("download %1 x%2").arg(modelEngineName(engine)).arg(attempts);
            downloads[engine] = std::move(completion);
        };
        s.measureDownloadedBytes = [this](auto completion) {
            calls << "measure";
            if (answerMeasuresAtOnce)
                completion(bytesOnDisk);
            else
                measured = std::move(completion);
        };
        s.verifyCandidate = [this](const QString& directory, ModelEngine engine, auto completion) {
            calls << "verify " + modelEngineName(engine) + " in " + directory;
            // Stored under the engine's name, unlike downloads, which uses the enum value.
            verifications[modelEngineName(engine)] = std::move(completion);
        };
        // Gives back what storeServiceDirectory kept, so a path from the preparation can reach the
        // later verification; it is empty before that.
        s.serviceDirectory = [this] { return storedDirectory; };
        s.storeServiceDirectory = [this](const QString& directory) {
            calls << "store " + directory;
            storedDirectory = directory;
        };
        s.adoptBestAvailableModel = [this] { calls << "adopt"; };
        s.beginWarmingIfNeeded = [this] { calls << "warm"; };
        return s;
    }
};

class ASRResetCoordinatorTest : public ::testing::Test {
protected:
    ASRResetCoordinatorTest()
    {
        // The C locale fixes the decimal point, so a line reads "12.3 MB" on a machine whose own
        // locale would write a comma.
        QLocale::setDefault(QLocale::c());
        QObject::connect(coordinator.get(), &ASRResetCoordinator::statusTextChanged,
                         [this](const QString& text) { lines << text; });
    }
    // The default locale is global to the process, so it is put back for the tests that follow.
    ~ASRResetCoordinatorTest() override { QLocale::setDefault(QLocale::system()); }

    VirtualMainQueue queue;
    ScriptedNeighbours neighbours;
    // Declared after queue and neighbours: it is built from live services and destroyed before
    // them.
    std::unique_ptr<ASRResetCoordinator> coordinator = std::make_unique<ASRResetCoordinator>(neighbours.services());
    QStringList lines;

    // Runs the job up to the downloads.
    void startAndInstall()
    {
        // The false in the outcome says that no files were rewritten, so the job skips the stop
        // and goes straight to the install. Afterwards the Parakeet download is waiting for its
        // answer.
        coordinator->reset();
        neighbours.prepared(Installer::InstallOutcome{"/data/vantu dictate/asr-service", false});
        neighbours.installed(std::nullopt);
    }
    void answerVerification(const QString& engine, bool ok)
    {
        // Guards the lookup below, which would otherwise insert and call an empty function. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(neighbours.verifications.count(engine)) << engine.toStdString();
        neighbours.verifications[engine](ok);
        // The coordinator takes a verification's answer on the main queue, so nothing moves on
        // until the queue has run.
        queue.runUntilIdle();
    }
};

const QString bothReady = "Parakeet and Whisper are ready.";

} // namespace

TEST_F(ASRResetCoordinatorTest, AFirstRunShowsEveryStepAndEndsWithBothModelsReady)
{
    EXPECT_FALSE(coordinator->isResetting());
    EXPECT_EQ(coordinator->statusText(), "");
    coordinator->reset();
    EXPECT_TRUE(coordinator->isResetting());
    EXPECT_EQ(coordinator->statusText(), "Setting up the speech service…");

    neighbours.prepared(Installer::InstallOutcome{"/data/vantu dictate/asr-service", false});
    EXPECT_EQ(neighbours.storedDirectory, "/data/vantu dictate/asr-service");
    EXPECT_EQ(coordinator->statusText(), "Installing components — first time only, this can take a few minutes…");
    neighbours.installed(std::nullopt);

    EXPECT_EQ(coordinator->statusText(), "Downloading Parakeet…");
    // Together with the 0.01 below this reaches exactly one second, which pins the first tick from
    // both sides.
    queue.advance(0.99);
    EXPECT_FALSE(neighbours.calls.contains("measure")) << "the first tick comes after one second";
    queue.advance(0.01);
    EXPECT_EQ(coordinator->statusText(), "Downloading Parakeet…") << "no bytes yet";
    // Picked up only at the next tick: 12,345,678 bytes are 12.3 decimal megabytes.
    neighbours.bytesOnDisk = 12'345'678;
    queue.advance(1.0);
    EXPECT_EQ(coordinator->statusText(), "Downloading Parakeet… 12.3 MB so far");
    neighbours.downloads[Engine::parakeet](true);

    // The new line starts without an amount, so Parakeet's count doesn't carry over to Whisper.
    EXPECT_EQ(coordinator->statusText(), "Downloading Whisper…");
    neighbours.bytesOnDisk = 2'512'345'678;
    queue.advance(1.0);
    EXPECT_EQ(coordinator->statusText(), "Downloading Whisper… 2.51 GB so far");
    neighbours.downloads[Engine::whisper](true);

    EXPECT_EQ(coordinator->statusText(), "Getting everything ready…");
    // Whisper's verification is asked for only after Parakeet's answer has been processed.
    EXPECT_FALSE(neighbours.verifications.count("whisper")) << "one verification after the other";
    answerVerification("parakeet", true);
    EXPECT_TRUE(coordinator->isResetting());
    answerVerification("whisper", true);

    EXPECT_EQ(coordinator->statusText(), bothReady);
    EXPECT_TRUE(coordinator->didSucceed());
    EXPECT_FALSE(coordinator->isResetting());
    // The lookahead drops the measure entries, whose number depends on how far the clock was
    // advanced, and leaves the steps whose order matters.
    EXPECT_EQ(neighbours.calls.filter(QRegularExpression("^(?!measure)")),
              (QStringList{"prepare", "store /data/vantu dictate/asr-service", "install", "download parakeet x3",
                           "download whisper x3", "verify parakeet in /data/vantu dictate/asr-service",
                           "verify whisper in /data/vantu dictate/asr-service", "adopt", "warm"}));

    // Ten more seconds would bring ten more measurements if the progress timer were still running.
    // The empty queue at the end shows that nothing else was left scheduled either.
    const auto measures = neighbours.calls.count("measure");
    queue.advance(10.0);
    EXPECT_EQ(neighbours.calls.count("measure"), measures) << "no progress timer after the job";
    EXPECT_EQ(coordinator->statusText(), bothReady) << "the last line stays";
    EXPECT_EQ(queue.pendingCount(), 0);
}

TEST_F(ASRResetCoordinatorTest, ASecondResetWhileAJobRunsChangesNothing)
{
    coordinator->reset();
    neighbours.prepared(Installer::InstallOutcome{"/s", false});
    // By now the line is the install one, so a restarted job would show by falling back to
    // "Setting up the speech service…".
    const QString line = coordinator->statusText();
    coordinator->reset();
    EXPECT_EQ(neighbours.calls.count("prepare"), 1);
    EXPECT_EQ(coordinator->statusText(), line);
    EXPECT_TRUE(coordinator->isResetting());
}

TEST_F(ASRResetCoordinatorTest, ANoticeShowsOutsideAJobButNeverOverwritesARunningJobsLine)
{
    coordinator->showNotice("⚠️ kept");
    EXPECT_EQ(coordinator->statusText(), "⚠️ kept");
    EXPECT_FALSE(coordinator->isResetting());
    EXPECT_TRUE(neighbours.calls.isEmpty()) << "a notice starts nothing";
    coordinator->reset();
    // The same call that worked before the reset is now dropped, and the job's own line stays.
    coordinator->showNotice("⚠️ late");
    EXPECT_EQ(coordinator->statusText(), "Setting up the speech service…");
}

TEST_F(ASRResetCoordinatorTest, RewrittenFilesStopTheOldServiceBeforeTheInstall)
{
    coordinator->reset();
    // True reports rewritten files, which puts a stop between storing the directory and
    // installing. The install waits for the stop to be answered, and the line stays unchanged
    // until then.
    neighbours.prepared(Installer::InstallOutcome{"/s", true});
    EXPECT_EQ(neighbours.calls, (QStringList{"prepare", "store /s", "stop"}));
    EXPECT_EQ(coordinator->statusText(), "Setting up the speech service…");
    neighbours.stopped();
    EXPECT_EQ(neighbours.calls.last(), "install");
    EXPECT_EQ(coordinator->statusText(), "Installing components — first time only, this can take a few minutes…");
}

TEST_F(ASRResetCoordinatorTest, EachSetupFailureEndsTheJobWithItsLineAndNoDownload)
{
    // atPreparation chooses which step reports the error: the preparation itself, or the install
    // after a good preparation.
    struct Case {
        bool atPreparation;
        InstallError error;
        QString line;
    };
    const Case cases[] = {
        {true, InstallError::noSupportDirectory(),
         "⚠️ Couldn't find your data folder (~/.local/share, or $XDG_DATA_HOME when it is set)."},
        {true, InstallError::writeFailed("Couldn't write “main.py”: No space left on device"),
         "⚠️ Couldn't set up the speech service: Couldn't write “main.py”: No space left on device"},
        {false, InstallError::uvNotFound(),
         "⚠️ Parakeet and Whisper need the free \"uv\" tool, which isn't installed. Install it from "
         "https://docs.astral.sh/uv/getting-started/installation/ then click Try Again. (The built-in model keeps "
         "working without it.)"},
        {false, InstallError::writeFailed("dependency install failed (exit 2)"),
         "⚠️ Couldn't set up the speech service: dependency install failed (exit 2)"},
    };
    for (const Case& c : cases) {
        // Fresh objects for each row, hiding the fixture's own, so that calls and lines from one
        // case can't leak into the next. The neighbours come first because the coordinator uses
        // them until it is destroyed.
        ScriptedNeighbours neighbours;
        ASRResetCoordinator coordinator(neighbours.services());
        QStringList seen;
        QObject::connect(&coordinator, &ASRResetCoordinator::statusTextChanged, [&](const QString& t) { seen << t; });
        coordinator.reset();
        if (c.atPreparation) {
            // The same completion takes either an outcome or an error.
            neighbours.prepared(c.error);
        } else {
            neighbours.prepared(Installer::InstallOutcome{"/s", false});
            neighbours.installed(c.error);
        }
        EXPECT_EQ(coordinator.statusText(), c.line);
        // Two lines when the preparation fails: setting up, then the error. Three when the install
        // fails, as the installing line comes between them.
        EXPECT_EQ(seen.size(), c.atPreparation ? 2 : 3) << c.line.toStdString();
        EXPECT_FALSE(coordinator.isResetting());
        EXPECT_FALSE(coordinator.didSucceed());
        EXPECT_TRUE(neighbours.calls.filter("download").isEmpty());
        EXPECT_FALSE(neighbours.calls.contains("adopt")) << "the model choice stays after a setup error";
        EXPECT_FALSE(neighbours.calls.contains("warm"));
    }
}

TEST_F(ASRResetCoordinatorTest, TheFinalLineNamesWhatIsReadyAndOnlyDownloadedModelsAreVerified)
{
    // Each engine has a download and a verification answer. The verification answer is used only
    // if the download succeeded, so it is false in rows without a download.
    struct Case {
        bool parakeetDownloaded, parakeetVerified, whisperDownloaded, whisperVerified;
        QString line;
        bool didSucceed;
    };
    const QString parakeetOnly = "Parakeet is ready. Whisper couldn't finish downloading — check your internet "
                                 "connection and click Try Again.";
    const QString whisperOnly = "Whisper is ready. Parakeet couldn't finish downloading — check your internet "
                                "connection and click Try Again.";
    const QString neither = "The download couldn't finish. Check your internet connection and click Try Again. "
                            "Dictation still works with the built-in model.";
    // A model counts as ready only when it was both downloaded and verified: rows two and three
    // fail Whisper at different steps and end with the same line. didSucceed follows Parakeet
    // alone, so it is false in the rows where only Whisper is ready.
    const Case cases[] = {
        {true, true, true, true, bothReady, true},     {true, true, false, false, parakeetOnly, true},
        {true, true, true, false, parakeetOnly, true}, {false, false, true, true, whisperOnly, false},
        {true, false, true, true, whisperOnly, false}, {false, false, false, false, neither, false},
        {true, false, true, false, neither, false},
    };
    for (const Case& c : cases) {
        ScriptedNeighbours neighbours;
        ASRResetCoordinator coordinator(neighbours.services());
        coordinator.reset();
        neighbours.prepared(Installer::InstallOutcome{"/s", false});
        neighbours.installed(std::nullopt);
        neighbours.downloads[Engine::parakeet](c.parakeetDownloaded);
        ASSERT_TRUE(neighbours.downloads.count(Engine::whisper)) << "Whisper is fetched whatever Parakeet did";
        neighbours.downloads[Engine::whisper](c.whisperDownloaded);
        // Parakeet has to come first, because Whisper's verification is not requested until
        // Parakeet's is settled.
        for (const auto& [engine, downloaded, verified] :
             {std::tuple{QString("parakeet"), c.parakeetDownloaded, c.parakeetVerified},
              std::tuple{QString("whisper"), c.whisperDownloaded, c.whisperVerified}}) {
            // count() returns an unsigned size, hence 1u and 0u. A failed download must leave no
            // verification request behind.
            EXPECT_EQ(neighbours.verifications.count(engine), downloaded ? 1u : 0u) << engine.toStdString();
            if (downloaded)
                neighbours.verifications[engine](verified);
            queue.runUntilIdle();
        }
        EXPECT_EQ(coordinator.statusText(), c.line);
        EXPECT_EQ(coordinator.didSucceed(), c.didSucceed) << c.line.toStdString();
        EXPECT_FALSE(coordinator.isResetting());
        // The job ends with these two in every row, even when neither model is ready; after a
        // setup error they are not called at all.
        EXPECT_EQ(neighbours.calls.mid(neighbours.calls.size() - 2), (QStringList{"adopt", "warm"}));
    }
}

TEST_F(ASRResetCoordinatorTest, AVerificationAnsweredOnAnotherThreadContinuesOnTheMainThread)
{
    startAndInstall();
    neighbours.downloads[Engine::parakeet](true);
    // Leaves Parakeet's verification as the only one, so its answer alone decides the end of the
    // job.
    neighbours.downloads[Engine::whisper](false);
    // join() makes sure the answer was given before the next check, so a job that is still running
    // shows that the answer is waiting in the main queue.
    std::thread([&] { neighbours.verifications["parakeet"](true); }).join();
    EXPECT_TRUE(coordinator->isResetting()) << "nothing runs until the main thread takes it";
    queue.runUntilIdle();
    EXPECT_FALSE(coordinator->isResetting());
    EXPECT_TRUE(coordinator->didSucceed());
}

TEST_F(ASRResetCoordinatorTest, ANewJobStartsWithDidSucceedFalse)
{
    startAndInstall();
    neighbours.downloads[Engine::parakeet](true);
    neighbours.downloads[Engine::whisper](true);
    answerVerification("parakeet", true);
    answerVerification("whisper", true);
    ASSERT_TRUE(coordinator->didSucceed());
    bool sawFalse = false;
    // Connected after the first job has succeeded, so only changes made by the second job are
    // seen. The |= remembers a false even if another value follows it.
    QObject::connect(coordinator.get(), &ASRResetCoordinator::didSucceedChanged, [&](bool v) { sawFalse |= !v; });
    coordinator->reset();
    EXPECT_TRUE(sawFalse);
    EXPECT_FALSE(coordinator->didSucceed());
    EXPECT_EQ(coordinator->statusText(), "Setting up the speech service…");
}

TEST_F(ASRResetCoordinatorTest, AByteCountArrivingAfterItsLineEndedIsDropped)
{
    // Holds the measurement back, so its answer can come after the download it belongs to.
    neighbours.answerMeasuresAtOnce = false;
    startAndInstall();
    queue.advance(1.0);
    ASSERT_TRUE(neighbours.measured);
    // A copy of the completion from Parakeet's tick, taken before the job moves on to Whisper.
    auto late = neighbours.measured;
    neighbours.downloads[Engine::parakeet](true);
    // If this were accepted, Whisper's line would show 900.0 MB that were counted during
    // Parakeet's download.
    late(900'000'000);
    EXPECT_EQ(coordinator->statusText(), "Downloading Whisper…");
}

TEST_F(ASRResetCoordinatorTest, AGoneCoordinatorIgnoresEveryLateAnswer)
{
    startAndInstall();
    // Copied so that the answer can still be given once the coordinator is gone.
    auto parakeet = neighbours.downloads[Engine::parakeet];
    coordinator = nullptr;
    // With a live coordinator this would request the Whisper download, and the five seconds below
    // would bring measurements. Neither may happen now.
    parakeet(true);
    queue.advance(5.0);
    EXPECT_FALSE(neighbours.downloads.count(Engine::whisper));
    EXPECT_FALSE(neighbours.calls.contains("measure"));
}

TEST(ASRResetCoordinatorByteCount, ShowsDecimalMegabytesThenGigabytes)
{
    // This test has no fixture, so it sets the locale itself and restores it at the end.
    QLocale::setDefault(QLocale::c());
    // The pairs sit on the rounding edges. 49,999 bytes still round down to 0.0 MB, while 50,000
    // give 0.1. 999,949,999 is the last count shown in megabytes: one byte more would round to
    // 1000.0 MB, so it becomes 1.00 GB instead. Gigabytes have two decimals, megabytes one.
    const std::pair<qint64, const char*> cases[] = {
        {1, "0.0 MB"},
        {49'999, "0.0 MB"},
        {50'000, "0.1 MB"},
        {1'000'000, "1.0 MB"},
        {12'345'678, "12.3 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1.00 GB"},
        {1'234'567'890, "1.23 GB"},
        {2'900'000'000, "2.90 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ASRResetCoordinator::formattedByteCount(bytes), text) << bytes;
    QLocale::setDefault(QLocale::system());
}
