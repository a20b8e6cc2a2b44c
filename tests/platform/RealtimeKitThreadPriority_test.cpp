// The thread priority client against a stand-in RealtimeKit on a private bus: a granted ask
// names the kernel's id of the thread and the nice level, and the thread (only it) then runs at
// that level; the decoder's workers ask for themselves before they decode; a refusal or a
// missing RealtimeKit leaves the thread as it was and is said once.
#include "platform/linux/recognizer/PocketSphinxWorkers.h"
#include "platform/linux/session/RealtimeKitThreadPriority.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using platform::RealtimeKitThreadPriority;
using Outcome = RealtimeKitThreadPriority::Outcome;

namespace {

// A lower nice level means more processor time, so a negative one is a raise that needs privilege.
constexpr int kLevel = -7;

// Runs Qt's event loop while it waits, in rounds of at most 20 ms, because the answers it waits
// for may arrive as events. The condition is asked once more after the time limit, so one that
// came true in the last round still counts.
template <class Done>
bool pumpUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Linux gives each thread its own nice level, and getpriority accepts a thread id. Since -1 is
// also a valid level, errno is cleared first so that an error can be told apart.
int niceOf(pid_t threadId)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

// A thread of this process that waits until it is let go.
class ParkedThread {
public:
    ParkedThread()
        : thread_([this] {
              // The id is the kernel's, which differs from that of std::thread. Having sent it,
              // the thread blocks on release_ and stays alive to be asked about.
              id_.set_value(gettid());
              release_.get_future().wait();
          })
    {
        // Waits for the thread to report, so threadId is valid as soon as the constructor returns.
        threadId = id_.get_future().get();
    }
    ~ParkedThread()
    {
        // Must come before the join, which would otherwise wait forever on a parked thread.
        release_.set_value();
        thread_.join();
    }
    pid_t threadId = 0;

private:
    std::promise<pid_t> id_;
    std::promise<void> release_;
    // Declared after the promises, because the thread starts using them as soon as it is
    // constructed.
    std::thread thread_;
};

class RealtimeKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A bus of its own: the machine's RealtimeKit (if any) must not be asked.
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The daemon picks a socket name in the temporary folder, so its address is known only
        // from what it prints. No service folders are named, so this bus cannot start a service on
        // request.
        file.write("<busconfig><type>session</type><listen>unix:tmpdir=" + QFile::encodeName(folder.path())
                   + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        file.close();
        bus.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays this QProcess's own child, which TearDown can then end.
        bus.setArguments(
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted(10000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(pumpUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
    }
    void TearDown() override
    {
        for (QProcess* p : {&standIn, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    void startStandIn(bool refuse = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The script finds the private bus through this variable, in its own environment only.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        standIn.setProcessEnvironment(env);
        standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral(VANTU_SOURCE_DIR "/tests/platform/standin_realtimekit.py"), logPath()};
        if (refuse)
            arguments << QStringLiteral("refuse");
        standIn.start(QStringLiteral("/usr/bin/python3"), arguments);
        ASSERT_TRUE(standIn.waitForStarted(10000));
        // A started process is not yet on the bus. The script's "ready" line says that it is, and
        // it stays in the log, so later line counts include it.
        ASSERT_TRUE(pumpUntil([&] { return logLines().contains(QStringLiteral("ready")); }))
            << "the stand-in RealtimeKit did not come up (python3-dbus installed?)";
    }
    QString logPath() const { return folder.filePath(QStringLiteral("rtkit.log")); }
    // Reads the file afresh at each call. One not yet made gives an empty list, so it can be
    // polled before the script has written anything.
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString askLine(pid_t threadId, const char* answer) const
    {
        return QStringLiteral("high %1 %2 %3 %4").arg(getpid()).arg(threadId).arg(kLevel).arg(QLatin1String(answer));
    }
    // Lowering a nice level takes privilege: the stand-in, like RealtimeKit, applies the level
    // only where it has it.
    bool applied() const { return logLines().last().endsWith(QStringLiteral(" applied")); }

    QTemporaryDir folder;
    QProcess bus;
    QProcess standIn;
    QString address;
};

TEST_F(RealtimeKitTest, AGrantedAskRaisesThatThreadAndNoOther)
{
    startStandIn();
    RealtimeKitThreadPriority priority(kLevel, address);
    ParkedThread decoder;
    const int before = niceOf(decoder.threadId);
    const int ownBefore = niceOf(gettid());

    // askNow returns the answer itself; raise, used further on, leaves it to be fetched with
    // lastAnswer.
    const RealtimeKitThreadPriority::Answer answer = priority.askNow(decoder.threadId);
    EXPECT_EQ(answer.outcome, Outcome::granted) << answer.detail.toStdString();
    // One line is "ready", the other the single ask.
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines().last().startsWith(askLine(decoder.threadId, "granted"))) << logLines().last().toStdString();
    if (geteuid() == 0) {
        EXPECT_TRUE(applied()) << "root may lower a nice level";
    }
    // Without privilege the grant cannot take effect, and then the level must be exactly what it
    // was.
    if (applied())
        EXPECT_EQ(niceOf(decoder.threadId), kLevel);
    else
        EXPECT_EQ(niceOf(decoder.threadId), before);
    EXPECT_EQ(niceOf(gettid()), ownBefore) << "only the named thread is raised";
}

TEST_F(RealtimeKitTest, EveryDecoderWorkerAsksForItselfBeforeItsWork)
{
    startStandIn();
    RealtimeKitThreadPriority priority(kLevel, address);
    platform::PocketSphinxWorkers workers;
    workers.setPriorityRaiser(&priority);
    std::vector<std::future<std::pair<pid_t, int>>> ran;
    for (int i = 0; i < 2; ++i) {
        // A promise cannot be copied, and a lambda that held one could not be either. The shared
        // pointer keeps the work copyable and the promise alive until the work has run.
        auto done = std::make_shared<std::promise<std::pair<pid_t, int>>>();
        ran.push_back(done->get_future());
        // The work finds its own nice level once the ask it made has been answered.
        workers.start(
            [&priority, done] {
                // Without this wait the level might be read before the answer has changed it.
                priority.waitUntilIdle();
                done->set_value({gettid(), niceOf(gettid())});
            },
            [] {});
    }
    std::vector<std::pair<pid_t, int>> threads;
    for (auto& r : ran)
        threads.push_back(r.get());
    workers.cancelAndJoinAll();

    const QStringList lines = logLines();
    // "ready" and one ask for each of the two workers.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    for (const auto& [threadId, nice] : threads) {
        EXPECT_NE(threadId, gettid());
        const QString asked = askLine(threadId, "granted");
        // The asks may be logged in either order, so each thread's line is searched for by its id.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(asked); });
        ASSERT_NE(line, lines.end()) << "no ask for " << threadId << ": " << lines.join(u'|').toStdString();
        if (line->endsWith(QStringLiteral(" applied"))) {
            EXPECT_EQ(nice, kLevel);
        }
    }
    ASSERT_TRUE(priority.lastAnswer());
    EXPECT_EQ(priority.lastAnswer()->outcome, Outcome::granted);
}

TEST_F(RealtimeKitTest, ARefusalLeavesTheThreadAsItWas)
{
    startStandIn(/*refuse=*/true);
    RealtimeKitThreadPriority priority(kLevel, address);
    ParkedThread decoder;
    const int before = niceOf(decoder.threadId);
    priority.raise(decoder.threadId);
    // raise gives no result, so the test waits until the ask has been answered before it reads
    // lastAnswer.
    priority.waitUntilIdle();
    ASSERT_TRUE(priority.lastAnswer());
    EXPECT_EQ(priority.lastAnswer()->outcome, Outcome::refused);
    EXPECT_TRUE(priority.lastAnswer()->detail.contains(QStringLiteral("AccessDenied")))
        << priority.lastAnswer()->detail.toStdString();
    // The whole line is compared: a refused ask has nothing after the answer.
    EXPECT_EQ(logLines().last(), askLine(decoder.threadId, "refused"));
    EXPECT_EQ(niceOf(decoder.threadId), before);
    EXPECT_TRUE(RealtimeKitThreadPriority::fallbackMessage(*priority.lastAnswer()).contains(QStringLiteral("refused")));
}

TEST_F(RealtimeKitTest, WithoutRealtimeKitTheAnswerIsAbsentAndNothingIsStarted)
{
    // The bus runs, but startStandIn was not called, so no one there owns the service's name.
    RealtimeKitThreadPriority priority(kLevel, address);
    ParkedThread decoder;
    const int before = niceOf(decoder.threadId);
    QElapsedTimer timer;
    timer.start();
    const RealtimeKitThreadPriority::Answer answer = priority.askNow(decoder.threadId);
    EXPECT_EQ(answer.outcome, Outcome::absent) << answer.detail.toStdString();
    // A D-Bus call can wait many seconds for a reply, so a quick answer shows that the absence was
    // noticed at once.
    EXPECT_LT(timer.elapsed(), 2000) << "an absent service is not waited for";
    EXPECT_EQ(niceOf(decoder.threadId), before);
    EXPECT_TRUE(RealtimeKitThreadPriority::fallbackMessage(answer).contains(QStringLiteral("not running")));
}

TEST(RealtimeKitWithoutABus, AnUnreachableBusIsAbsent)
{
    QTemporaryDir folder;
    // The folder is empty, so the connection itself fails. That must give the same outcome as a
    // bus without the service.
    RealtimeKitThreadPriority priority(kLevel, QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    EXPECT_EQ(priority.askNow(gettid()).outcome, Outcome::absent);
}

} // namespace
