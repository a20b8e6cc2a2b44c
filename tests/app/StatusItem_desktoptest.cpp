// The real application's status item, seen by a status-notifier host on a private session
// bus: it registers, shows the idle icon with its tool tip, exports the status menu with its
// titles in order, and changes its icon when a double tap starts a session.
#include "support/DesktopTools.h"
#include "support/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace desktoptest;

// Counts a signal of the item.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void hit() { ++count; }
};

namespace {

// A dbus-daemon that lives as long as the object. The address stays empty if the daemon fails to
// start or prints nothing within ten seconds, so it has to be checked before use.
struct PrivateSessionBus {
    QProcess daemon;
    QString address;
    PrivateSessionBus()
    {
        // --nofork keeps the daemon a direct child, so that terminate() in the destructor reaches
        // it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        // The name must match the one the test connects under. The test's QDBusConnection is
        // declared after the bus and is therefore destroyed before this runs, so the call can
        // close the connection while the daemon is still there.
        QDBusConnection::disconnectFromBus("vantu-test-host");
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

// Reads the whole menu in one call: parent 0 is the root, depth -1 takes in the submenus and the
// empty list asks for all properties. The titles are picked out of the printed reply in its order,
// so a submenu's entries follow their parent. The "--" keeps gdbus from taking -1 for an option.
QStringList menuLabels(const QString& address, const QString& service)
{
    const QString layout =
        outputInUtf8("gdbus", {"call", "--address", address, "--dest", service, "--object-path", "/MenuBar", "--method",
                               "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    QStringList labels;
    // gdbus prints a string that holds an apostrophe in double quotes, so the pattern counts on
    // titles without one.
    static const QRegularExpression label(QStringLiteral("'label': <'([^']*)'>"));
    for (auto it = label.globalMatch(layout); it.hasNext();)
        labels << it.next().captured(1);
    return labels;
}

TEST(StatusItemDesktopTest, RegistersWithTheHostAndExportsItsMenuAndIcons)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection host = QDBusConnection::connectToBus(bus.address, "vantu-test-host");
    ASSERT_TRUE(host.isConnected());
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(host.registerObject("/StatusNotifierWatcher", &watcher,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                        | QDBusConnection::ExportAllSignals));
    // Claimed after the object is in place and before the application starts, so whoever sees the
    // name can call the object at once.
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher"));

    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(privateHomeEnvironment(home.path(), bus.address));
    app.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    app.start(applicationPath(), {});
    ASSERT_TRUE(app.waitForStarted(5000));

    ASSERT_TRUE(waitFor([&] { return !watcher.items().isEmpty(); }, 20000)) << "no status item registered";
    RecordProperty("launchToStatusItemMs", static_cast<int>(sinceLaunch.elapsed()));
    // The part before the first slash is the bus name: ":1.5/StatusNotifierItem" would give
    // ":1.5".
    const QString service = watcher.items().first().section('/', 0, 0);

    const QString tooltip =
        outputInUtf8("gdbus", {"call", "--address", bus.address, "--dest", service, "--object-path", "/StatusNotifierItem",
                               "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"});
    EXPECT_TRUE(tooltip.contains("vantu dictate")) << tooltip.toStdString();
    const QString pixmap = outputInUtf8("gdbus", {"call", "--address", bus.address, "--dest", service, "--object-path",
                                                  "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
                                                  "org.kde.StatusNotifierItem", "IconPixmap"});
    // Each pixmap is printed as width, height and bytes, so this match covers the size and not the
    // picture.
    EXPECT_TRUE(pixmap.contains("(36, 36,")) << "the idle icon, 18 points at two pixels a point";

    // Asking the menu to open rebuilds its titles, as opening it on the panel does.
    outputInUtf8("gdbus", {"call", "--address", bus.address, "--dest", service, "--object-path", "/MenuBar", "--method",
                           "com.canonical.dbusmenu.AboutToShow", "0"});
    QStringList labels = menuLabels(bus.address, service);
    // Qt 6.4 puts the host's mnemonic mark ("_") before the first "&" of a title, escaped or
    // not; before the escaped "&" the host still shows "Help & Credits" (with the "&" marked).
    ASSERT_EQ(labels.size(), 10) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels[3] == "Help & Credits" || labels[3] == "Help _& Credits") << labels[3].toStdString();
    labels[3] = "Help & Credits";
    // The two blanks before the last bar are right: the title there ends in a blank itself.
    EXPECT_EQ(labels.join(" | ").toStdString(),
              "Start-Stop Dictate (2x Ctrl) | Dictate Log | Settings | Help & Credits | Legal | "
              "License Agreement | Privacy Policy | Third-Party Notices | Accessibility granted  | Quit");

    SignalCounter newIcon;
    // Subscribed before the taps, since a signal sent earlier would not be counted.
    ASSERT_TRUE(
        host.connect(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "NewIcon", &newIcon, SLOT(hit())));
    for (int tap = 0; tap < 2; ++tap) {
        outputInUtf8("xdotool", {"keydown", "Control_L"});
        outputInUtf8("xdotool", {"keyup", "Control_L"});
    }
    EXPECT_TRUE(waitFor([&] { return newIcon.count >= 2; }, 10000))
        << "the listening icon and its first frame; seen " << newIcon.count;

    // The same double tap once more. Nothing waits for its effect; the check after it only shows
    // that the process has survived both.
    for (int tap = 0; tap < 2; ++tap) {
        outputInUtf8("xdotool", {"keydown", "Control_L"});
        outputInUtf8("xdotool", {"keyup", "Control_L"});
    }
    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    // A process that ignores the polite request for five seconds is killed. The last wait collects
    // it before the temporary home, declared earlier, is removed.
    if (!app.waitForFinished(5000))
        app.kill();
    app.waitForFinished(5000);
}

} // namespace

#include "StatusItem_desktoptest.moc"
