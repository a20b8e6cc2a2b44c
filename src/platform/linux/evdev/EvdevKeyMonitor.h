#pragma once

#include "platform/KeyEventSource.h"
#include "platform/linux/evdev/EvdevKeyboardState.h"
#include "platform/linux/evdev/InputEventReader.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace platform {

class EvdevDeviceProbe;

// The keys of every keyboard and the buttons of every pointer of the machine, read from the
// evdev nodes (/dev/input/event*) — the way to see the double tap in a Wayland session, where
// an X client sees only keys meant for X programs. Devices are found by their capabilities and
// followed as they come and go. Reading needs access to the nodes (the "input" group); without
// it, accessProblem() says what is missing. Events are only examined, never stored or logged.
// Runs on the main thread; reads never block.
class EvdevKeyMonitor : public QObject, public KeyEventSource {
    Q_OBJECT
public:
    // folder: where the nodes are; probe: tells keyboards and pointers from other devices.
    // ownDeviceName: the name of this application's own virtual keyboard, left out.
    EvdevKeyMonitor(QString folder, std::unique_ptr<EvdevDeviceProbe> probe, QString ownDeviceName = {},
                    QObject* parent = nullptr);
    ~EvdevKeyMonitor() override;

    // Looks for devices now and whenever the folder changes.
    void start();
    // Whether at least one keyboard is being read.
    bool isReadingKeyboards() const;
    // Empty when nothing stands in the way; otherwise one sentence for the user.
    QString accessProblem() const { return accessProblem_; }
    int deviceCount() const { return int(devices_.size()); }

    // The sentence shown when the nodes cannot be read.
    static QString permissionMessage(const QString& folder);

signals:
    void devicesChanged();

protected:
    std::optional<KeyMonitorToken> installMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                  std::function<void(const KeyEvent&)> handler) override;
    void removeMonitor(KeyMonitorToken token) override;

private:
    struct Device {
        int id = 0;
        int fd = -1;
        bool keyboard = false;
        QSocketNotifier* notifier = nullptr;
        InputEventReader reader;
    };
    struct Monitor {
        KeyEventKind kind;
        std::function<void(const KeyEvent&)> handler;
    };

    void scan();
    void closeDevice(const QString& path);
    void readDevice(const QString& path);
    void dispatch(const std::vector<EvdevKeyboardState::Output>& outputs);

    QString folder_;
    std::unique_ptr<EvdevDeviceProbe> probe_;
    QString ownDeviceName_;
    QFileSystemWatcher* watcher_ = nullptr;
    std::map<QString, std::unique_ptr<Device>> devices_;
    std::map<QString, bool> ignored_; // nodes that are no keyboard or pointer
    EvdevKeyboardState state_;
    std::map<KeyMonitorToken, Monitor> monitors_;
    KeyMonitorToken nextToken_ = 1;
    int nextDeviceId_ = 1;
    QString accessProblem_;
};

} // namespace platform
