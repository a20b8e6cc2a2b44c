#pragma once

#include "platform/KeyEventSource.h"
#include "platform/WakeNotifier.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Recognises a double tap of the trigger key chosen in the settings anywhere on the desktop
// and calls its handler. The key is read from the settings at every event, so a change
// applies at the next key event. A press of the trigger that is used together with another
// key or a mouse button (a shortcut such as Control+C) is no tap and ends the series, so the
// double tap is confirmed when its second press is released. Main thread only.
class DoubleTapHotkeyMonitor {
public:
    DoubleTapHotkeyMonitor(std::function<void()> onDoubleTap, double threshold);
    ~DoubleTapHotkeyMonitor();
    DoubleTapHotkeyMonitor(const DoubleTapHotkeyMonitor&) = delete;
    DoubleTapHotkeyMonitor& operator=(const DoubleTapHotkeyMonitor&) = delete;

    // Installs the key monitors and the wake observer; again: replaces them cleanly.
    void start();
    // Removes the key monitors and the wake observer.
    void stop();

    bool hasGlobalMonitor() const { return globalMonitor.has_value(); }
    bool hasLocalMonitor() const { return localMonitor.has_value(); }
    bool hasWakeObserver() const { return wakeObserver.has_value(); }

private:
    void handle(const platform::KeyEvent& event);
    // Another key or a mouse button went down.
    void handleOtherPress();
    void reArm();
    void installMonitors();
    void removeMonitors();

    std::function<void()> onDoubleTap;
    const double threshold;
    double lastKeyDownTime = 0;
    int tapCount = 0;
    bool keyWasDown = false;
    // The held press of the trigger has been used together with another key or button.
    bool pressWasCombined = false;
    // The held press completes a double tap, called when it is released uncombined.
    bool doubleTapPending = false;
    std::optional<platform::KeyMonitorToken> globalMonitor;
    std::optional<platform::KeyMonitorToken> localMonitor;
    std::optional<platform::WakeObserverToken> wakeObserver;
    // Key-down and mouse-button monitors of both scopes, for telling taps from shortcuts.
    std::vector<platform::KeyMonitorToken> combinationMonitors;
    // Handlers hold this weakly: once the monitor is gone they do nothing.
    std::shared_ptr<DoubleTapHotkeyMonitor*> self_;
};
