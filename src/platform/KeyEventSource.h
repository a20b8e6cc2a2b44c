#pragma once

#include "platform/ServiceSlot.h"

#include <QtGlobal>

#include <functional>
#include <optional>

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

// System-wide observation of key events. Handlers run on the main thread; they observe and
// never consume the events.
class KeyEventSource {
public:
    virtual ~KeyEventSource() = default;

    // None when the desktop offers no way to observe keys.
    virtual std::optional<KeyMonitorToken> addMonitor(KeyEventKind kind, KeyMonitorScope scope,
                                                      std::function<void(const KeyEvent&)> handler) = 0;
    virtual void removeMonitor(KeyMonitorToken token) = 0;
    // Whether a keyboard's Fn key reaches this source. Most PC keyboards handle Fn in their
    // own firmware and never report it, so a source says yes only when it knows.
    virtual bool reportsFunctionKey() const { return false; }
};

inline KeyEventSource& keyEventSource() { return ServiceSlot<KeyEventSource>::get(); }
inline void installKeyEventSource(KeyEventSource* source) { ServiceSlot<KeyEventSource>::set(source); }
// False where no source is installed.
inline bool keyboardReportsFunctionKey()
{
    const KeyEventSource* source = ServiceSlot<KeyEventSource>::tryGet();
    return source && source->reportsFunctionKey();
}

} // namespace platform
