#pragma once

#include "platform/ServiceSlot.h"
#include "platform/WeakSelf.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace platform {

// One key event as the logic sees it: the virtual key code (KeyCodes.h) and the modifier
// flags that hold after the event.
struct KeyEvent {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class KeyEventKind {
    flagsChanged,      // a modifier key went down or up (Caps Lock included)
    keyDown,           // any other key was pressed
    pointerButtonDown, // a mouse button was pressed (or the wheel turned); the key code is unknown
};

// Whose events a monitor observes: those sent to other applications, or those sent to this
// application's own windows. Together the two see every key of the session.
enum class KeyMonitorScope { otherApplications, thisApplication };

using KeyMonitorToken = quint64;

class KeyEventSource;

// One installed key monitor, removed again when this goes (or at reset). Movable, not
// copyable: a monitor has one owner. Outliving its source is harmless; it then does nothing.
// An empty subscription observes nothing. Main thread.
class [[nodiscard]] KeyMonitorSubscription {
public:
    KeyMonitorSubscription() = default;
    ~KeyMonitorSubscription() { reset(); }
    KeyMonitorSubscription(KeyMonitorSubscription&& other) noexcept
        : source_(std::exchange(other.source_, {})), token_(other.token_)
    {
    }
    KeyMonitorSubscription& operator=(KeyMonitorSubscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            source_ = std::exchange(other.source_, {});
            token_ = other.token_;
        }
        return *this;
    }
    KeyMonitorSubscription(const KeyMonitorSubscription&) = delete;
    KeyMonitorSubscription& operator=(const KeyMonitorSubscription&) = delete;

    // Whether a monitor was installed and is not removed yet.
    explicit operator bool() const { return bool(source_); }
    // Removes the monitor now; an empty subscription stays empty.
    inline void reset();

private:
    friend class KeyEventSource;
    KeyMonitorSubscription(WeakSelf<KeyEventSource>::Weak source, KeyMonitorToken token)
        : source_(std::move(source)), token_(token)
    {
    }

    // Null once the source is gone, so a late removal finds nothing to call.
    WeakSelf<KeyEventSource>::Weak source_;
    KeyMonitorToken token_ = 0;
};

// System-wide observation of key events. Handlers run on the main thread; they observe and
// never consume the events.
class KeyEventSource {
public:
    KeyEventSource() = default;
    virtual ~KeyEventSource() = default;
    KeyEventSource(const KeyEventSource&) = delete;
    KeyEventSource& operator=(const KeyEventSource&) = delete;

    // Installs a monitor that lasts as long as the answer; an empty answer when the desktop
    // offers no way to observe these keys.
    KeyMonitorSubscription addMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                      std::function<void(const KeyEvent&)> handler)
    {
        if (const std::optional<KeyMonitorToken> token = installMonitor(kind, scope, std::move(handler)))
            return KeyMonitorSubscription(self_.weak(), *token);
        return {};
    }
    // Whether a keyboard's Fn key reaches this source. Most PC keyboards handle Fn in their
    // own firmware and never report it, so a source says yes only when it knows.
    virtual bool reportsFunctionKey() const { return false; }

protected:
    // None when the desktop offers no way to observe keys.
    virtual std::optional<KeyMonitorToken> installMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                          std::function<void(const KeyEvent&)> handler) = 0;
    virtual void removeMonitor(KeyMonitorToken token) = 0;

private:
    friend class KeyMonitorSubscription;
    WeakSelf<KeyEventSource> self_{this};
};

inline void KeyMonitorSubscription::reset()
{
    if (KeyEventSource* source = std::exchange(source_, {}).get())
        source->removeMonitor(token_);
}

inline KeyEventSource& keyEventSource() { return ServiceSlot<KeyEventSource>::get(); }
inline void installKeyEventSource(KeyEventSource* source) { ServiceSlot<KeyEventSource>::set(source); }
// False where no source is installed.
inline bool keyboardReportsFunctionKey()
{
    const KeyEventSource* source = ServiceSlot<KeyEventSource>::tryGet();
    return source && source->reportsFunctionKey();
}

} // namespace platform
