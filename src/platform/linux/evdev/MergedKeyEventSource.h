#pragma once

#include "platform/KeyEventSource.h"

#include <map>
#include <memory>

namespace platform {

// The keyboards read through evdev together with a second source that also sees keys evdev
// cannot: in a Wayland session the X11 monitor of XWayland, which hears the keys of virtual
// keyboards (on-screen keyboards, remote desktops) typed into XWayland windows. A physical key
// typed into an XWayland window reaches both; it counts once: an event of the second source
// that matches one of evdev's (same kind, key and direction) within matchWindow of it is
// dropped, and one evdev has not matched by then is delivered matchWindow late — every event of
// that source by the same delay, so the time between two taps stays what it was. Main thread.
class MergedKeyEventSource : public KeyEventSource {
public:
    // Neither is owned; both outlive this.
    MergedKeyEventSource(KeyEventSource& evdev, KeyEventSource& other);
    ~MergedKeyEventSource() override;

    static constexpr double matchWindow = 0.1;

protected:
    std::optional<KeyMonitorToken> installMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                  std::function<void(const KeyEvent&)> handler) override;
    void removeMonitor(KeyMonitorToken token) override;

private:
    struct Merge;
    struct Monitor {
        KeyMonitorSubscription evdev;
        KeyMonitorSubscription other;
        std::shared_ptr<Merge> merge;
    };

    KeyEventSource& evdev_;
    KeyEventSource& other_;
    std::map<KeyMonitorToken, Monitor> monitors_;
    KeyMonitorToken next_ = 1;
};

} // namespace platform
