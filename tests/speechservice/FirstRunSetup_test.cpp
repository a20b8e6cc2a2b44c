// First-run setup from an empty data folder to both models ready, on the live neighbours: the
// installer with the stand-in uv, the real service program started by the client's check, the
// settings and the readiness record. Runs on the real clock: real programs start and answer.
#include "speechservice/ASRResetCoordinator.h"

#include "platform/BackgroundQueues.h"
#include "settings/AppSettings.h"
#include "speechservice/LiveASRResetServices.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/LocalModelStore.h"
#include "speechservice/ServiceHttpExchange.h"
#include "speechservice/ServiceContactRecord.h"

#include "support/ServiceProgramTest.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using servicetest::portIsFree;
using servicetest::waitFor;

class FirstRunSetupTest : public ServiceProgramTest {
protected:
    ~FirstRunSetupTest() override
    {
        letTheWorkUnderWayFinish();
        // The service is detached and outlives its starter; the installer's stop ends it. No
        // events run from here on, so the warm-up cannot start it again.
        ASRServiceInstaller::stopRunningService();
        // A request of the warm-up that this thread no longer sends on keeps its graceful
        // shutdown waiting: end it for good after a moment.
        for (const auto& kill : {SIGTERM, SIGKILL}) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!portIsFree() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            if (kill == SIGKILL)
                for (const auto& listener : listeners.listenersOnPort(8721))
                    for (const qint64 pid : listeners.processesHoldingSocket(listener.socketInode))
                        ::kill(pid_t(pid), SIGKILL);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!portIsFree() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(portIsFree()) << "the service did not go away";
    }
};

} // namespace

TEST_F(FirstRunSetupTest, FromAnEmptyDataFolderToParakeetAndWhisperReady)
{
    ASSERT_TRUE(portLock.isHeld());
    ASSERT_TRUE(portIsFree()) << "something else serves port 8721";
    ASRResetCoordinator coordinator(liveASRResetServices());
    QStringList lines;
    QObject::connect(&coordinator, &ASRResetCoordinator::statusTextChanged, [&](const QString& t) { lines << t; });

    coordinator.reset();
    ASSERT_TRUE(waitFor([&] { return !coordinator.isResetting(); }, 240s)) << lines.join("\n").toStdString();

    EXPECT_EQ(coordinator.statusText(), "Parakeet and Whisper are ready.") << lines.join("\n").toStdString();
    EXPECT_TRUE(coordinator.didSucceed());
    const QStringList expected{
        "Setting up the speech service…", "Installing components — first time only, this can take a few minutes…",
        "Downloading Parakeet…",          "Downloading Whisper…",
        "Getting everything ready…",      "Parakeet and Whisper are ready."};
    QStringList shown;
    for (const QString& line : lines)
        if (expected.contains(line))
            shown << line;
    EXPECT_EQ(shown, expected);

    const QString service = data.supportFolder() + "/asr-service";
    EXPECT_EQ(AppSettings::asrServiceDirectory(), service);
    EXPECT_TRUE(LocalModelStore::isModelDownloaded(ModelEngine::parakeet));
    EXPECT_TRUE(LocalModelStore::isModelDownloaded(ModelEngine::whisper));
    EXPECT_EQ(AppSettings::transcriptionModel(), TranscriptionModel(TranscriptionModel::parakeetLocal))
        << "the best model is adopted";
    int launches = 0;
    for (const auto& run : uv.runs())
        launches += run.arguments == QStringList{"run", "python", "main.py"};
    EXPECT_GE(launches, 1) << "the check started the service from the new folder";
    EXPECT_FALSE(portIsFree()) << "the verified service stays up for dictation";
}
