// Dictations through the local engine and the client against the real service program, started
// the way users have it (uv run python main.py in the service folder) with the stand-in uv and
// model packages. These run on the real clock: a real program starts and answers.
#include "platform/BackgroundQueues.h"
#include "platform/linux/network/ProcNetPortListeners.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"
#include "settings/AppSettings.h"
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/ServiceHttpExchange.h"
#include "speechservice/ServiceContactRecord.h"
#include "transcription/LocalASRHTTPTranscriptionEngine.h"

#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/Port8721Lock.h"
#include "support/ServiceClientDriving.h"
#include "support/ServiceProgramTest.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using servicetest::portIsFree;
using servicetest::waitFor;

// A second and a half of a tone at 48 kHz stereo, from an audio thread of its own.
void speak(TranscriptionEngine& engine)
{
    std::thread audio([&] {
        std::vector<float> samples(2 * 1024);
        for (int start = 0; start < 72000; start += 1024) {
            const int frames = std::min(1024, 72000 - start);
            for (int f = 0; f < frames; ++f)
                samples[2 * f] = samples[2 * f + 1] = 0.3f * float(std::sin(2 * M_PI * 220 * (start + f) / 48000.0));
            engine.append(AudioBuffer{samples.data(), frames, 2, 48000});
        }
    });
    audio.join();
}

QList<qint64> serviceProcesses()
{
    platform::ProcNetPortListeners listeners;
    QList<qint64> pids;
    for (const auto& listener : listeners.listenersOnPort(8721))
        pids += listeners.processesHoldingSocket(listener.socketInode);
    return pids;
}

// Copies of the service run from `folder`: the one serving and any still starting (the client
// may start a second copy, which ends by itself once it finds the port taken, but not before
// the test is over).
QList<qint64> processesIn(const QString& folder)
{
    QList<qint64> pids;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo("/proc/" + entry + "/cwd").symLinkTarget() == folder)
            pids.append(pid);
    }
    return pids;
}

void killService()
{
    for (const qint64 pid : serviceProcesses())
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(waitFor(portIsFree, 10s)) << "the service did not go away";
}

// Until none has been seen for a second: a launch handed to a worker thread a moment ago may
// only now be on its way through the shell.
void killEveryCopyIn(const QString& folder)
{
    auto quietSince = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(
        [&] {
            const QList<qint64> pids = processesIn(folder);
            for (const qint64 pid : pids)
                ::kill(pid_t(pid), SIGKILL);
            const auto now = std::chrono::steady_clock::now();
            if (!pids.isEmpty() || !portIsFree())
                quietSince = now;
            return now - quietSince > 1s;
        },
        20s))
        << "a copy of the service is left running";
}

class LocalASRServiceWithStandInTest : public ServiceProgramTest {
protected:
    ~LocalASRServiceWithStandInTest() override
    {
        // The service is detached and outlives its starter: end it, and any copy still starting.
        letTheWorkUnderWayFinish();
        killEveryCopyIn(data.supportFolder() + "/asr-service");
    }

    void SetUp() override
    {
        ASSERT_TRUE(portLock.isHeld());
        ASSERT_TRUE(portIsFree()) << "something else serves port 8721";
        // The service folder as setup leaves it: the files and the environment from uv sync.
        ASSERT_TRUE(std::holds_alternative<ASRServiceInstaller::InstallOutcome>(ASRServiceInstaller::ensureInstalled()));
        std::optional<std::optional<ASRServiceInstaller::InstallError>> installed;
        ASRServiceInstaller::installDependencies([&](auto error) { installed = error; });
        ASSERT_TRUE(waitFor([&] { return installed.has_value(); }));
        ASSERT_FALSE(installed->has_value()) << "uv sync failed";
        defaults.setObject(AppSettings::Keys::asrServiceDirectory, data.supportFolder() + "/asr-service");
    }

    QString dictate(ModelEngine model, std::optional<QString> language, const std::function<void()>& beforeStop = {})
    {
        auto engine = std::make_shared<LocalASRHTTPTranscriptionEngine>(model, std::move(language));
        engine->start(QLocale("en_US"));
        speak(*engine);
        if (beforeStop)
            beforeStop();
        const QString file = *engine->fileURL();
        std::optional<QString> delivered;
        engine->stop([&](const QString& text) { delivered = text; });
        EXPECT_TRUE(waitFor([&] { return delivered.has_value(); }, 120s)) << "no text, no message";
        if (delivered && delivered->startsWith(QStringLiteral("⚠️")))
            ADD_FAILURE() << describePort().toStdString();
        EXPECT_FALSE(QFile::exists(file)) << "the recording was left behind";
        return delivered.value_or("(nothing)");
    }

    // Who held the port, and what ran from the service folder, when a dictation failed.
    QString describePort() const
    {
        QString text = QStringLiteral("uv runs:");
        for (const auto& run : uv.runs())
            text += QStringLiteral(" [%1]").arg(run.arguments.join(' '));
        platform::ProcNetPortListeners table;
        for (const auto& listener : table.listenersOnPort(8721))
            text += QStringLiteral("; listener %1 uid %2 pids %3")
                        .arg(listener.address.toString())
                        .arg(listener.ownerUid)
                        .arg(QString::number(table.processesHoldingSocket(listener.socketInode).value(0, -1)));
        text += QStringLiteral("; copies in the service folder: %1")
                    .arg(processesIn(data.supportFolder() + "/asr-service").size());
        return text;
    }

    int serviceLaunches() const
    {
        int launches = 0;
        for (const auto& run : uv.runs())
            launches += run.arguments == QStringList{"run", "python", "main.py"};
        return launches;
    }

    QTemporaryDir scratch;
};

const QString kTranscript = QStringLiteral("stand-in transcript of 1.5 seconds");

TEST_F(LocalASRServiceWithStandInTest, ADictationIsTranscribedByTheServiceTheClientStarted)
{
    ASSERT_TRUE(portIsFree());
    EXPECT_EQ(dictate(ModelEngine::parakeet, std::nullopt), kTranscript);
    EXPECT_GE(serviceLaunches(), 1);
    ASSERT_FALSE(serviceProcesses().isEmpty()) << "the service did not stay up";
    for (const auto& run : uv.runs()) {
        if (run.arguments.first() == "run") {
            EXPECT_EQ(run.folder, data.supportFolder() + "/asr-service");
            EXPECT_TRUE(run.path.startsWith(QFileInfo(uv.path()).path() + ":")) << run.path.toStdString();
            EXPECT_EQ(run.hfHome, data.supportFolder() + "/models");
        }
    }
}

TEST_F(LocalASRServiceWithStandInTest, TheNextDictationGoesStraightToTheRunningService)
{
    ASSERT_EQ(dictate(ModelEngine::whisper, QStringLiteral("en")), kTranscript);
    const int launches = serviceLaunches();
    EXPECT_EQ(dictate(ModelEngine::whisper, QStringLiteral("en")), kTranscript);
    EXPECT_EQ(serviceLaunches(), launches) << "the quick path started the service again";
}

TEST_F(LocalASRServiceWithStandInTest, AServiceKilledBeforeTheStopIsRelaunchedAndTheRecordingSentAgain)
{
    ASSERT_EQ(dictate(ModelEngine::whisper, QStringLiteral("en")), kTranscript);
    const int launches = serviceLaunches();
    // SIGKILL: no goodbye, the port just closes; the client still thinks the service alive.
    EXPECT_EQ(dictate(ModelEngine::whisper, QStringLiteral("en"), [] { killService(); }), kTranscript);
    EXPECT_EQ(serviceLaunches(), launches + 1);
    EXPECT_FALSE(serviceProcesses().isEmpty());
}

// Another copy of the app (another install folder) has its service on the port, or another
// program of this user listens there: our launch stops neither, the dictation is told in one
// line naming the port, and nothing (not the recording, not the secret) is sent to it.
TEST_F(LocalASRServiceWithStandInTest, AnotherCopysServiceOrAnotherProgramOnThePortIsLeftAloneAndNamed)
{
    const QString otherFolder = scratch.path() + "/other-install/asr-service";
    ASSERT_TRUE(QDir().mkpath(otherFolder));
    for (const char* name : {"main.py", "pyproject.toml", "download.py"})
        ASSERT_TRUE(QFile::copy(data.supportFolder() + "/asr-service/" + name, otherFolder + "/" + name));
    QFile otherToken(otherFolder + "/.service-token");
    ASSERT_TRUE(otherToken.open(QIODevice::WriteOnly));
    otherToken.write(QByteArray(64, 'a'));
    otherToken.close();

    const struct {
        const char* holder;
        QString program;
        QStringList arguments;
        QString folder;
    } holders[] = {
        {"another copy's service", *ASRServiceInstaller::findUV(), {"run", "python", "main.py"}, otherFolder},
        {"another program", "/usr/bin/python3", {"-m", "http.server", "--bind", "127.0.0.1", "8721"}, scratch.path()},
    };
    for (const auto& h : holders) {
        const ServiceContactRecord fresh;
        QProcess other;
        other.setProgram(h.program);
        other.setArguments(h.arguments);
        other.setWorkingDirectory(h.folder);
        other.setProcessEnvironment(ASRServiceInstaller::environment(*ASRServiceInstaller::findUV()));
        other.start();
        ASSERT_TRUE(other.waitForStarted()) << h.holder;
        ASSERT_TRUE(waitFor([&] { return !portIsFree(); }, 30s))
            << h.holder << ": " << other.readAllStandardError().toStdString();
        const int launchesBefore = serviceLaunches();

        // What the app does at launch when it has rewritten its service files.
        ASRServiceInstaller::stopRunningService();
        EXPECT_FALSE(other.waitForFinished(300)) << h.holder << " was stopped";

        auto engine = std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::whisper, QStringLiteral("en"));
        engine->start(QLocale("en_US"));
        speak(*engine);
        std::optional<QString> delivered;
        engine->stop([&](const QString& text) { delivered = text; });
        ASSERT_TRUE(waitFor([&] { return delivered.has_value(); }, 60s)) << h.holder;
        EXPECT_EQ(*delivered, LocalASRHTTPTranscriptionEngine::portTakenMessage) << h.holder;
        EXPECT_TRUE(delivered->contains("port 8721"));
        EXPECT_TRUE(LocalASRSidecarClient::servicePortTakenByAnother());
        EXPECT_EQ(serviceLaunches(), launchesBefore) << "a copy that could only fail to bind was started";
        EXPECT_EQ(other.state(), QProcess::Running) << h.holder;
        const QByteArray heard = other.readAllStandardError();
        EXPECT_FALSE(heard.contains("GET") || heard.contains("POST")) << heard.toStdString();

        other.kill();
        other.waitForFinished();
        ASSERT_TRUE(waitFor(portIsFree, 10s));
    }
}

// Without uv nothing can start: the user is told the helper cannot be reached. Nothing real
// starts here, so the 21 polls run on the virtual clock.
TEST(LocalASRServiceWithoutUV, NothingToStartEndsInTheUnreachableMessage)
{
    Port8721Lock portLock;
    ASSERT_TRUE(portIsFree()) << "something else serves port 8721";
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    TemporaryDataFolder data;
    StandInUV uv;
    QFile::remove(uv.path());
    ASSERT_TRUE(std::holds_alternative<ASRServiceInstaller::InstallOutcome>(ASRServiceInstaller::ensureInstalled()));
    defaults.setObject(AppSettings::Keys::asrServiceDirectory, data.supportFolder() + "/asr-service");
    platform::ProcNetPortListeners listeners;
    platform::installPortListeners(&listeners);
    platform::SndfileUploadWavWriterFactory wavWriters;
    platform::installUploadWavWriterFactory(&wavWriters);
    const ServiceContactRecord record;

    auto engine = std::make_shared<LocalASRHTTPTranscriptionEngine>(ModelEngine::whisper, QStringLiteral("en"));
    engine->start(QLocale("en_US"));
    speak(*engine);
    std::optional<QString> delivered;
    engine->stop([&](const QString& text) { delivered = text; });
    ASSERT_TRUE(driveServiceClientUntil(queue, [&] { return delivered.has_value(); }));
    EXPECT_EQ(
        *delivered,
        "⚠️ Couldn't reach Parakeet/Whisper's helper app. Switch to Built-in (PocketSphinx) in Settings, or check its "
        "location under Settings → Advanced.");
    EXPECT_TRUE(uv.runs().isEmpty());
    platform::waitForBackgroundWork();
    platform::installUploadWavWriterFactory(nullptr);
    platform::installPortListeners(nullptr);
}

} // namespace
