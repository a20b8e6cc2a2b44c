/*
 * Starts a private message bus as a child process, connects to it and publishes the watcher object
 * there. The daemon's printed address is what links the parts: this process connects with it, and
 * the application under test receives it through its environment. Registrations arrive as slot
 * calls on the watcher, so waiting for them means serving the bus meanwhile.
 */
#include "support/StatusNotifierHost.h"

#include "support/DesktopTools.h"

namespace {
// Qt keeps connections by name, and connecting again under a name in use returns the existing one,
// so a process should have one host at a time.
const QString kConnectionName = QStringLiteral("vantu-test-status-host");
}

StatusNotifierHost::StatusNotifierHost()
{
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    // On a timeout running_ stays false and connection_ null, so a test must check isRunning()
    // before it uses connection().
    if (!daemon_.waitForReadyRead(10000))
        return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, kConnectionName));
    // The object is exported before the service name is claimed, so a client that sees the name
    // finds the watcher behind it. The first step that fails skips the rest and leaves running_
    // false.
    running_ = connection_->isConnected()
               && connection_->registerObject("/StatusNotifierWatcher", &watcher_,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                                  | QDBusConnection::ExportAllSignals)
               && connection_->registerService("org.kde.StatusNotifierWatcher");
}

StatusNotifierHost::~StatusNotifierHost()
{
    // Our handle goes first, then Qt's named connection, and only then the daemon, so the
    // connection is closed while the bus is still up.
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

QString StatusNotifierHost::applicationPath() { return desktoptest::applicationPath(); }

QProcessEnvironment StatusNotifierHost::applicationEnvironment(const QString& home) const
{
    return desktoptest::privateHomeEnvironment(home, address_);
}

bool StatusNotifierHost::waitForItem(int limitMs)
{
    return eventually([this] { return !watcher_.items().isEmpty(); }, limitMs);
}

QString StatusNotifierHost::itemService() const
{
    // Keeps what precedes the first slash: ":1.5/StatusNotifierItem" gives ":1.5", and a plain bus
    // name is returned whole. Only the first registered item counts.
    return watcher_.items().isEmpty() ? QString() : watcher_.items().first().section('/', 0, 0);
}

bool StatusNotifierHost::eventually(const std::function<bool()>& condition, int limitMs)
{
    return desktoptest::waitFor(condition, limitMs, 10);
}
