/*
 * Opens the keyboard and pointer nodes of a folder and passes their events to the installed
 * monitors. scan() compares the folder with the open devices, closes what is gone and gives each
 * new one a socket notifier. When a descriptor has data, readDevice() runs the records through the
 * device's own reader and then through the one keyboard state shared by all devices, and
 * dispatch() hands the results to the handlers. start() must be called before anything is read.
 */
#include "platform/linux/evdev/EvdevKeyMonitor.h"

#include "platform/linux/evdev/EvdevDeviceProbe.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

EvdevKeyMonitor::EvdevKeyMonitor(QString folder, std::unique_ptr<EvdevDeviceProbe> probe, QString ownDeviceName,
                                 QObject* parent)
    : QObject(parent), folder_(std::move(folder)), probe_(std::move(probe)), ownDeviceName_(std::move(ownDeviceName))
{
}

EvdevKeyMonitor::~EvdevKeyMonitor()
{
    // Closes the devices directly rather than through closeDevice(), which would call handlers
    // with the releases during destruction. Each notifier goes before the descriptor it watches.
    for (auto& [path, device] : devices_) {
        delete device->notifier;
        ::close(device->fd);
    }
}

QString EvdevKeyMonitor::permissionMessage(const QString& folder)
{
    return QStringLiteral("vantu dictate: the keyboards in %1 cannot be read, so the double tap is only seen in X11 "
                          "programs. To have it everywhere, add yourself to the input group "
                          "(sudo usermod -aG input \"$USER\"), then log out and back in.")
        .arg(folder);
}

void EvdevKeyMonitor::start()
{
    // A second call only scans again. The watch is set before the first scan, so a node that
    // appears in between is not missed.
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        watcher_->addPath(folder_);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { scan(); });
    }
    scan();
}

bool EvdevKeyMonitor::isReadingKeyboards() const
{
    for (const auto& [path, device] : devices_)
        if (device->keyboard)
            return true;
    return false;
}

void EvdevKeyMonitor::scan()
{
    // Device nodes are neither regular files nor folders; QDir lists them only with the System
    // filter.
    const QStringList names = QDir(folder_).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    QStringList present;
    for (const QString& name : names)
        present << QDir(folder_).filePath(name);
    // Gone first, so a node that was replaced under the same name is opened anew.
    std::vector<QString> gone;
    // The paths are copied out first because closeDevice() erases from the map this loop walks.
    for (const auto& [path, device] : devices_)
        if (!present.contains(path))
            gone.push_back(path);
    for (const QString& path : gone)
        closeDevice(path);
    for (auto it = ignored_.begin(); it != ignored_.end();)
        it = present.contains(it->first) ? std::next(it) : ignored_.erase(it);

    bool denied = false;
    for (const QString& path : present) {
        // Opening a node twice would deliver each of its keys twice.
        if (devices_.count(path) || ignored_.count(path))
            continue;
        // O_NONBLOCK lets the reader stop when the node is empty instead of freezing the main
        // thread; O_CLOEXEC keeps child programs from inheriting the keyboard.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A node that fails to open is not put in ignored_, so the next scan tries it again.
            if (errno == EACCES || errno == EPERM)
                denied = true;
            continue;
        }
        const auto kind = probe_->probe(fd);
        // Reading the application's own virtual keyboard would bring the keys it types back as the
        // user's. An empty own name excludes nothing.
        if (!kind || (!kind->keyboard && !kind->pointer) || (!ownDeviceName_.isEmpty() && kind->name == ownDeviceName_)) {
            ::close(fd);
            ignored_[path] = true;
            continue;
        }
        auto device = std::make_unique<Device>();
        // Each opening gets a new number, so a device plugged in again under the same path does
        // not inherit modifiers held by the old one.
        device->id = nextDeviceId_++;
        device->fd = fd;
        device->keyboard = kind->keyboard;
        device->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(device->notifier, &QSocketNotifier::activated, this, [this, path] { readDevice(path); });
        devices_[path] = std::move(device);
    }
    // A denied node matters only when no keyboard can be read. The text is worked out at each
    // scan, so it clears once one can.
    accessProblem_ = denied && !isReadingKeyboards() ? permissionMessage(folder_) : QString();
    emit devicesChanged();
}

void EvdevKeyMonitor::closeDevice(const QString& path)
{
    const auto it = devices_.find(path);
    if (it == devices_.end())
        return;
    // Taken out of the map before the releases are dispatched, so a handler that asks for the
    // devices no longer finds this one.
    std::unique_ptr<Device> device = std::move(it->second);
    devices_.erase(it);
    delete device->notifier;
    ::close(device->fd);
    // What it held is let go, or a modifier would stay down for ever.
    dispatch(state_.deviceRemoved(device->id));
}

void EvdevKeyMonitor::readDevice(const QString& path)
{
    const auto it = devices_.find(path);
    if (it == devices_.end())
        return;
    Device& device = *it->second;
    // Outputs are collected and dispatched after the read, so no handler runs while the reader is
    // halfway through its buffer.
    std::vector<EvdevKeyboardState::Output> outputs;
    const auto status = device.reader.readAvailable(
        device.fd,
        [&](int code, int value) {
            auto out = state_.keyEvent(device.id, code, value);
            outputs.insert(outputs.end(), out.begin(), out.end());
        },
        [&] {
            if (const auto held = probe_->heldKeys(device.fd)) {
                auto out = state_.resynchronise(device.id, *held);
                outputs.insert(outputs.end(), out.begin(), out.end());
            }
        });
    dispatch(outputs);
    // Closed only after the dispatch: keys read before the unplugging arrive ahead of the releases
    // it causes.
    if (status == InputEventReader::Status::gone)
        closeDevice(path);
}

void EvdevKeyMonitor::dispatch(const std::vector<EvdevKeyboardState::Output>& outputs)
{
    for (const auto& output : outputs) {
        // Copies: a handler may add or remove monitors.
        std::vector<std::function<void(const KeyEvent&)>> handlers;
        // The list is made anew for each output, so a monitor removed during one output gets
        // nothing from the next.
        for (const auto& [token, monitor] : monitors_)
            if (monitor.kind == output.kind)
                handlers.push_back(monitor.handler);
        for (auto& handler : handlers)
            handler(output.event);
    }
}

std::optional<KeyMonitorToken> EvdevKeyMonitor::installMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                               std::function<void(const KeyEvent&)> handler)
{
    // The nodes carry every key of the session, this application's windows included: the
    // one stream serves the other-applications scope, and the own scope gets nothing twice.
    if (scope == KeyMonitorScope::thisApplication)
        return std::nullopt;
    const KeyMonitorToken token = nextToken_++;
    monitors_[token] = {kind, std::move(handler)};
    return token;
}

void EvdevKeyMonitor::removeMonitor(KeyMonitorToken token) { monitors_.erase(token); }

} // namespace platform
