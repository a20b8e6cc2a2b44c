#pragma once

#include "platform/ServiceSlot.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

// A running process of an application, as the per-user registry of running copies knows it.
struct RunningApplication {
    qint64 processIdentifier = 0;
    // The install folder it runs from, none when it did not say.
    std::optional<QString> bundleLocation;
};

// The running copies of this application for this user on this display, and the requests one
// copy may make of another. Usable before the application object exists (the launch-time
// hand-off runs first); the waits block the calling thread, which is only allowed there.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    virtual qint64 currentProcessIdentifier() = 0;
    // Every registered running copy of the identifier, this process included when registered.
    virtual std::vector<RunningApplication> runningApplications(const QString& bundleIdentifier) = 0;
    virtual bool isTerminated(qint64 processIdentifier) = 0;
    // Asks it to show itself (its Settings window).
    virtual void activate(qint64 processIdentifier) = 0;
    // Asks it to quit the normal way.
    virtual void terminate(qint64 processIdentifier) = 0;
    // Ends it at once.
    virtual void forceTerminate(qint64 processIdentifier) = 0;
    // Lets time pass on the calling thread while another copy quits.
    virtual void waitFor(double seconds) = 0;
    // Seconds of a monotonic clock.
    virtual double now() = 0;

    // Registers this process under the identifier and answers other copies' requests on the
    // main thread from then on. Needs the application's event loop.
    virtual void registerCurrentProcess(const QString& bundleIdentifier, QString bundleLocation,
                                        std::function<void()> onActivate, std::function<void()> onTerminate) = 0;

    // Hands it one of the application's own requests (a word such as "toggle") and answers
    // whether it took it. Blocks the calling thread for at most a second.
    virtual bool sendRequest(qint64 processIdentifier, const QByteArray& request) = 0;
    // Requests other copies send with sendRequest go to the handler (main thread), which says
    // whether it took them. Set before or after registerCurrentProcess.
    virtual void setRequestHandler(std::function<bool(const QByteArray& request)> handler) = 0;
};

inline RunningApplications& runningApplications() { return ServiceSlot<RunningApplications>::get(); }
inline void installRunningApplications(RunningApplications* r) { ServiceSlot<RunningApplications>::set(r); }

} // namespace platform
