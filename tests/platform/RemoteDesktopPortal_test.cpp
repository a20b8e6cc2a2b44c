// The RemoteDesktop portal client against a stand-in portal service on a private session bus
// (the real portal's consent dialog cannot be answered without a user): a keyboard-only session
// that becomes ready, the paste chord sent as keysyms in order, persistence asked for only where
// the interface offers it with the restore token kept 0600 and handed back next time, and a
// refusal or a missing portal leaving no way to type.
#include "platform/linux/wayland/RemoteDesktopPortal.h"

#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::RemoteDesktopPortal;
namespace KeyCode = platform::KeyCode;

namespace {

// Runs the event loop in slices of up to 20 ms until done() holds or limitMs has passed. D-Bus
// replies and signals and the children's output are handled on this thread by that loop, so
// sleeping instead would never see them. The last call to done() counts a condition met during the
// final slice.
template <class Done>
bool pumpUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Each test gets a new fixture, and so its own folder, bus and log. SetUp() brings up only the
// bus; a test that wants a portal calls startStandIn() before it starts the client.
class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A bus of its own with nothing to start on demand: a session bus would start the
        // machine's real portal for the first call to its name.
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The socket is made in the test's folder. The policy lets a client own any name, which
        // the script needs to take the portal's, and lets messages go to any destination.
        file.write("<busconfig><type>session</type><listen>unix:tmpdir=" + QFile::encodeName(folder.path())
                   + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        // Closing flushes the buffered text; the daemon could otherwise read an empty or partial
        // file.
        file.close();
        bus.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays our direct child, so terminate() in TearDown() reaches
        // it. --print-address writes the address to its standard output.
        bus.setArguments(
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted(10000)) << "dbus-daemon is not installed";
        // With unix:tmpdir the daemon picks the socket's name itself, so this line is the way to
        // learn the address.
        ASSERT_TRUE(pumpUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // Qt keeps the connection in a registry under this name. TearDown() has to remove the same
        // name, or the next test in this process would be handed the connection to the bus that
        // has ended.
        connection =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("vantu-portal-test")));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override
    {
        // Our handle goes first, because Qt closes a named connection only once its last
        // QDBusConnection object is gone.
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("vantu-portal-test"));
        // The script ends before the bus it talks to. Each process has 5 s to obey terminate()
        // before it is killed, and the second wait collects it so that no QProcess is destroyed
        // while running.
        for (QProcess* p : {&standIn, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    void startStandIn(int version, bool refuse = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the script's session bus at the private one instead of the user's.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        standIn.setProcessEnvironment(env);
        standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral(VANTU_SOURCE_DIR "/tests/platform/standin_remote_desktop_portal.py"),
                                 logPath(), QString::number(version)};
        if (refuse)
            arguments << QStringLiteral("refuse");
        standIn.start(QStringLiteral("/usr/bin/python3"), arguments);
        ASSERT_TRUE(standIn.waitForStarted(10000));
        // A started process is not yet on the bus: Python has to load and claim the name first. A
        // client started before that could find no portal and settle as unavailable.
        ASSERT_TRUE(pumpUntil([&] {
            return connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
        })) << "the stand-in portal did not come up (python3-dbus installed?)";
    }
    QString logPath() const { return folder.filePath(QStringLiteral("portal.log")); }
    // Reads the whole log anew on each call. A file not yet there gives an empty list, so a test
    // can poll from the start, and the empty piece after the last newline is dropped.
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Nothing here creates the data folder, so storing a token includes making it.
    QString tokenFile() const { return folder.filePath(QStringLiteral("data/token")); }
    // Returns true for whatever state follows starting, refusal included; the caller checks which
    // one it is.
    bool waitForState(RemoteDesktopPortal& portal)
    {
        return pumpUntil([&] { return portal.state() != RemoteDesktopPortal::State::starting; });
    }

    // Declared first and so destroyed last, after the processes whose socket and log lie in it.
    QTemporaryDir folder;
    QProcess bus;
    QProcess standIn;
    QString address;
    std::unique_ptr<QDBusConnection> connection;
    VirtualMainQueue queue;
};

TEST_F(PortalTest, AKeyboardSessionSendsThePasteChordAsKeysymsInOrder)
{
    startStandIn(1);
    RemoteDesktopPortal portal(*connection, tokenFile());
    EXPECT_FALSE(portal.createEventSource()) << "no keys before the session runs";
    portal.start();
    ASSERT_TRUE(waitForState(portal));
    ASSERT_EQ(portal.state(), RemoteDesktopPortal::State::ready);
    EXPECT_EQ(portal.interfaceVersion(), 1u);

    auto source = portal.createEventSource();
    ASSERT_TRUE(source);
    source->postKeys(
        {{KeyCode::control, true, 0}, {KeyCode::v, true, 0}, {KeyCode::v, false, 0}, {KeyCode::control, false, 0}}, 0.02);
    // The source goes at once (as after a paste); its scheduled events still run, and no key is
    // released early.
    source.reset();
    queue.advance(0.1);
    const QStringList expected = {QStringLiteral("keysym 0xffe3 1"), QStringLiteral("keysym 0x76 1"),
                                  QStringLiteral("keysym 0x76 0"), QStringLiteral("keysym 0xffe3 0")};
    // The script logs from another process, hence the wait. Five lines come from the set-up
    // (ready, create, select, start and the release of Shift), then four from the chord.
    ASSERT_TRUE(pumpUntil([&] { return logLines().size() >= 5 + 4; })) << logLines().join(u'|').toStdString();
    const QStringList lines = logLines();
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"ready", "create", "select types=1 persist=none token=none", "start"}));
    // The first event makes the compositor's keyboard (GNOME drops it): a release of Shift.
    EXPECT_EQ(lines.value(4), QStringLiteral("keysym 0xffe1 0"));
    EXPECT_EQ(lines.mid(5), expected);
    EXPECT_FALSE(QFile::exists(tokenFile())) << "version 1 knows no persistence";
}

TEST_F(PortalTest, WhereTheInterfaceOffersItTheGrantPersistsAndItsTokenIsPrivateAndReused)
{
    startStandIn(2);
    {
        // The first client is gone before the second is made, so the second can know the token
        // only from the file.
        RemoteDesktopPortal first(*connection, tokenFile());
        first.start();
        ASSERT_TRUE(waitForState(first));
        ASSERT_EQ(first.state(), RemoteDesktopPortal::State::ready);
    }
    ASSERT_TRUE(QFile::exists(tokenFile()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile token(tokenFile());
    ASSERT_TRUE(token.open(QIODevice::ReadOnly));
    EXPECT_EQ(token.readAll(), QByteArray("token-1"));

    RemoteDesktopPortal second(*connection, tokenFile());
    second.start();
    ASSERT_TRUE(waitForState(second));
    ASSERT_EQ(second.state(), RemoteDesktopPortal::State::ready);
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("select types=1 persist=2 token=none"))) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("select types=1 persist=2 token=token-1"))) << lines.join(u'|').toStdString();
}

TEST_F(PortalTest, ARefusalLeavesNoWayToType)
{
    startStandIn(1, true);
    RemoteDesktopPortal portal(*connection, tokenFile());
    portal.start();
    ASSERT_TRUE(waitForState(portal));
    EXPECT_EQ(portal.state(), RemoteDesktopPortal::State::refused);
    EXPECT_FALSE(portal.createEventSource());
}

TEST_F(PortalTest, APortalThatEndsTheSessionLeavesNoWayToType)
{
    startStandIn(1);
    RemoteDesktopPortal portal(*connection, tokenFile());
    portal.start();
    ASSERT_TRUE(waitForState(portal));
    ASSERT_TRUE(portal.isReady());
    // This interface is the script's own, for the test to make it end the session. The client
    // learns of the end through the event loop, so the state is polled after the call.
    QDBusMessage close = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.vantu.StandIn"), QStringLiteral("CloseSessionFromPortal"));
    connection->call(close);
    ASSERT_TRUE(pumpUntil([&] { return !portal.isReady(); }));
    EXPECT_EQ(portal.state(), RemoteDesktopPortal::State::refused);
}

TEST_F(PortalTest, WithoutAPortalItIsUnavailable)
{
    // No script is started and the bus has no services to launch, so the client must settle by
    // itself instead of staying in starting.
    RemoteDesktopPortal portal(*connection, tokenFile());
    portal.start();
    ASSERT_TRUE(waitForState(portal));
    EXPECT_EQ(portal.state(), RemoteDesktopPortal::State::unavailable);
}

} // namespace
