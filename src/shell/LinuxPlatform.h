#pragma once

#include <functional>
#include <memory>

namespace platform {
class JsonUserDefaults;
}

// The Linux implementation of every platform service the application uses, installed into
// the process's slots for as long as this object lives. Create it on the main thread after
// the Qt application object and before anything uses a service.
class LinuxPlatform {
public:
    LinuxPlatform();
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // Writes pending settings to disk (quit).
    void flush();
    // SIGTERM, SIGINT and SIGHUP run `quit` (on the main thread).
    void onTerminationSignal(std::function<void()> quit);

private:
    void startWaylandServices();

    struct Services;
    struct WaylandServices;
    std::unique_ptr<Services> services_;
    std::unique_ptr<WaylandServices> wayland_;
};
