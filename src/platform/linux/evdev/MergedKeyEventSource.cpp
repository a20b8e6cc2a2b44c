#include "platform/linux/evdev/MergedKeyEventSource.h"

#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"

#include <deque>

namespace platform {

namespace {

// What two sources agree on for one key event: the key and whether it went down. Modifier
// flags are left out, since each source keeps its own idea of the others held.
struct Signature {
    quint16 keyCode;
    bool down;
    friend bool operator==(const Signature&, const Signature&) = default;
};

Signature signatureOf(KeyEventKind kind, const KeyEvent& event)
{
    switch (kind) {
    case KeyEventKind::flagsChanged: {
        const quint64 flag = modifierFlagForKeyCode(event.keyCode);
        // Caps Lock changes state on each press; the flag says nothing about the direction.
        return {event.keyCode, flag == 0 || (event.modifierFlags & flag) != 0};
    }
    case KeyEventKind::keyDown:
        return {event.keyCode, true};
    case KeyEventKind::pointerButtonDown:
        return {0, true};
    }
    return {event.keyCode, true};
}

} // namespace

struct MergedKeyEventSource::Merge {
    KeyEventKind kind;
    std::function<void(const KeyEvent&)> handler;
    // evdev's recent events not matched yet, and the other source's events waiting.
    std::deque<std::pair<Signature, double>> recentEvdev;
    struct Held {
        Signature signature;
        std::shared_ptr<WorkItem> delivery;
    };
    std::deque<Held> held;

    void forgetOld(double now)
    {
        while (!recentEvdev.empty() && now - recentEvdev.front().second > matchWindow)
            recentEvdev.pop_front();
    }

    void fromEvdev(const KeyEvent& event)
    {
        const Signature s = signatureOf(kind, event);
        // The other source told it first: its copy waits no longer and is dropped.
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->signature == s) {
                it->delivery->cancel();
                held.erase(it);
                handler(event);
                return;
            }
        }
        const double now = mainQueue().now();
        forgetOld(now);
        recentEvdev.emplace_back(s, now);
        handler(event);
    }

    void fromOther(const std::shared_ptr<Merge>& self, const KeyEvent& event)
    {
        const Signature s = signatureOf(kind, event);
        forgetOld(mainQueue().now());
        for (auto it = recentEvdev.begin(); it != recentEvdev.end(); ++it) {
            if (it->first == s) {
                recentEvdev.erase(it);
                return; // evdev delivered it already
            }
        }
        std::weak_ptr<Merge> weak = self;
        Held h{s, mainQueue().after(matchWindow, [weak, event] {
                   if (auto merge = weak.lock()) {
                       if (!merge->held.empty())
                           merge->held.pop_front();
                       merge->handler(event);
                   }
               })};
        held.push_back(std::move(h));
    }
};

MergedKeyEventSource::MergedKeyEventSource(KeyEventSource& evdev, KeyEventSource& other) : evdev_(evdev), other_(other) {}

MergedKeyEventSource::~MergedKeyEventSource()
{
    while (!monitors_.empty())
        removeMonitor(monitors_.begin()->first);
}

std::optional<KeyMonitorToken> MergedKeyEventSource::installMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                                    std::function<void(const KeyEvent&)> handler)
{
    auto merge = std::make_shared<Merge>();
    merge->kind = kind;
    merge->handler = std::move(handler);
    std::weak_ptr<Merge> weak = merge;
    Monitor monitor;
    monitor.merge = merge;
    monitor.evdev = evdev_.addMonitor(kind, scope, [weak](const KeyEvent& event) {
        if (auto m = weak.lock())
            m->fromEvdev(event);
    });
    monitor.other = other_.addMonitor(kind, scope, [weak](const KeyEvent& event) {
        if (auto m = weak.lock())
            m->fromOther(m, event);
    });
    if (!monitor.evdev && !monitor.other)
        return std::nullopt;
    const KeyMonitorToken token = next_++;
    monitors_[token] = std::move(monitor);
    return token;
}

void MergedKeyEventSource::removeMonitor(KeyMonitorToken token)
{
    const auto it = monitors_.find(token);
    if (it == monitors_.end())
        return;
    it->second.evdev.reset();
    it->second.other.reset();
    for (auto& h : it->second.merge->held)
        h.delivery->cancel();
    monitors_.erase(it);
}

} // namespace platform
