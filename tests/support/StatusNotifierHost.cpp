#include "support/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {
const QString kConnectionName = QStringLiteral("vantu-test-status-host");
}

StatusNotifierHost::StatusNotifierHost()
{
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    if (!daemon_.waitForReadyRead(10000))
        return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, kConnectionName));
    running_ = connection_->isConnected()
        && connection_->registerObject("/StatusNotifierWatcher", &watcher_,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                           | QDBusConnection::ExportAllSignals)
        && connection_->registerService("org.kde.StatusNotifierWatcher");
}

StatusNotifierHost::~StatusNotifierHost()
{
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

QString StatusNotifierHost::applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath() + "/../src").filePath("vantu-dictate");
}

QProcessEnvironment StatusNotifierHost::applicationEnvironment(const QString& home) const
{
    QDir folder(home);
    for (const char* sub : {"config", "data", "cache", "runtime"})
        folder.mkpath(sub);
    QFile::setPermissions(folder.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    env.insert("XDG_DATA_HOME", folder.filePath("data"));
    env.insert("XDG_CACHE_HOME", folder.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

bool StatusNotifierHost::waitForItem(int limitMs)
{
    return eventually([this] { return !watcher_.items().isEmpty(); }, limitMs);
}

QString StatusNotifierHost::itemService() const
{
    return watcher_.items().isEmpty() ? QString() : watcher_.items().first().section('/', 0, 0);
}

bool StatusNotifierHost::eventually(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
        QThread::msleep(10);
    }
    return condition();
}
