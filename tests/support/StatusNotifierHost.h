#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

// The part of a status-notifier host that applications talk to: the watcher they register
// with, on a private session bus of its own.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service) { items_ << service; }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

// A private session bus (its own dbus-daemon) with a status-notifier watcher on it, for
// desktop tests of the real application's status item.
class StatusNotifierHost : public QObject {
    Q_OBJECT
public:
    StatusNotifierHost();
    ~StatusNotifierHost() override;

    bool isRunning() const { return running_; }
    const QString& busAddress() const { return address_; }
    QDBusConnection& connection() { return *connection_; }

    // The built application next to the test programs.
    static QString applicationPath();
    // The environment for the application: a private home with its XDG folders under
    // `home`, this bus as the session bus, the X11 platform.
    QProcessEnvironment applicationEnvironment(const QString& home) const;

    // Waits (serving the bus) until an item registered; its bus name afterwards.
    bool waitForItem(int limitMs);
    QString itemService() const;

    // Polls a condition, serving this process's bus traffic meanwhile, until it holds or the
    // real-time limit passes.
    static bool eventually(const std::function<bool()>& condition, int limitMs);

private:
    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
    StatusNotifierWatcher watcher_;
    bool running_ = false;
};
