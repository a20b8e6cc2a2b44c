#pragma once

#include "platform/KeyEventSource.h"

#include <map>

// Key events delivered by the test. Installs itself as the process's key-event source while
// it lives.
class FakeKeyEventSource : public platform::KeyEventSource {
public:
    FakeKeyEventSource();
    ~FakeKeyEventSource() override;

    bool reportsFunctionKey() const override { return functionKeyReported; }
    bool functionKeyReported = false;

    // Delivers an event to the monitors of its kind and scope.
    void send(platform::KeyEventKind kind, quint16 keyCode, quint64 flags,
              platform::KeyMonitorScope scope = platform::KeyMonitorScope::otherApplications);
    void flagsChanged(quint16 keyCode, quint64 flags,
                      platform::KeyMonitorScope scope = platform::KeyMonitorScope::otherApplications)
    {
        send(platform::KeyEventKind::flagsChanged, keyCode, flags, scope);
    }

    int monitorCount(platform::KeyEventKind kind, platform::KeyMonitorScope scope) const;
    int installCount() const { return installCount_; }
    // Monitors of this scope cannot be installed (addMonitor gives an empty subscription).
    void refuseScope(platform::KeyMonitorScope scope) { refused_[int(scope)] = true; }

protected:
    std::optional<platform::KeyMonitorToken>
    installMonitor(platform::KeyEventKind kind, platform::KeyMonitorScope scope,
                   std::function<void(const platform::KeyEvent&)> handler) override;
    void removeMonitor(platform::KeyMonitorToken token) override;

private:
    struct Monitor {
        platform::KeyEventKind kind;
        platform::KeyMonitorScope scope;
        std::function<void(const platform::KeyEvent&)> handler;
    };
    std::map<platform::KeyMonitorToken, Monitor> monitors_;
    platform::KeyMonitorToken next_ = 1;
    int installCount_ = 0;
    bool refused_[2] = {false, false};
    platform::KeyEventSource* previous_;
};
