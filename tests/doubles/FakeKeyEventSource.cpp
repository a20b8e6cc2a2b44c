/*
 * Passes key events from a test to the installed monitors whose kind and scope both match.
 * Installing gives a token that later removes the monitor, or nothing when that scope is refused.
 */
#include "doubles/FakeKeyEventSource.h"

#include <vector>

FakeKeyEventSource::FakeKeyEventSource() : previous_(platform::ServiceSlot<platform::KeyEventSource>::tryGet())
{
    platform::installKeyEventSource(this);
}

FakeKeyEventSource::~FakeKeyEventSource() { platform::installKeyEventSource(previous_); }

std::optional<platform::KeyMonitorToken>
FakeKeyEventSource::installMonitor(platform::KeyEventKind kind, platform::KeyMonitorScope scope,
                                   std::function<void(const platform::KeyEvent&)> handler)
{
    if (refused_[int(scope)])
        return std::nullopt;
    ++installCount_;
    const auto token = next_++;
    monitors_.emplace(token, Monitor{kind, scope, std::move(handler)});
    return token;
}

void FakeKeyEventSource::removeMonitor(platform::KeyMonitorToken token) { monitors_.erase(token); }

void FakeKeyEventSource::send(platform::KeyEventKind kind, quint16 keyCode, quint64 flags, platform::KeyMonitorScope scope)
{
    // Tokens are gathered first, because a handler may add or remove monitors while events are
    // being delivered.
    std::vector<platform::KeyMonitorToken> targets;
    for (const auto& [token, monitor] : monitors_) {
        if (monitor.kind == kind && monitor.scope == scope)
            targets.push_back(token);
    }
    for (auto token : targets) {
        // Looked up again, so a monitor removed by an earlier handler is skipped.
        auto it = monitors_.find(token);
        if (it != monitors_.end()) {
            // Copied, so a handler that removes its own monitor is not destroyed while it runs.
            auto handler = it->second.handler;
            handler(platform::KeyEvent{keyCode, flags});
        }
    }
}

int FakeKeyEventSource::monitorCount(platform::KeyEventKind kind, platform::KeyMonitorScope scope) const
{
    int n = 0;
    for (const auto& [token, monitor] : monitors_)
        n += monitor.kind == kind && monitor.scope == scope;
    return n;
}
