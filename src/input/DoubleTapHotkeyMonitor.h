#pragma once

#include "platform/KeyEventSource.h"
#include "platform/MainQueue.h"
#include "platform/WakeNotifier.h"
#include "platform/WeakSelf.h"
#include "settings/TriggerKey.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Recognises a double tap of the trigger key chosen in the settings anywhere on the desktop
// and calls its handler. The key is read from the settings at every event, so a change
// applies at the next key event. A press of the trigger that is used together with another
// key or a mouse button (a shortcut such as Control+C) is no tap and ends the series, so the
// double tap is confirmed when its second press is released. A press held longer than
// maxTapDuration is a hold, not a tap, and ends the series too. Shift is also pressed bare
// while typing (a hesitation before a capital): its double tap counts only when no key follows
// within typingKeySettle of the second release. Main thread only.
class DoubleTapHotkeyMonitor {
public:
    DoubleTapHotkeyMonitor(std::function<void()> onDoubleTap, double threshold);
    ~DoubleTapHotkeyMonitor();
    DoubleTapHotkeyMonitor(const DoubleTapHotkeyMonitor&) = delete;
    DoubleTapHotkeyMonitor& operator=(const DoubleTapHotkeyMonitor&) = delete;

    // The longest press that still counts as a tap. Deliberate taps of a modifier are held
    // about 0.05 to 0.15 s; a press held for a third of a second is meant as a hold.
    static constexpr double maxTapDuration = 0.3;
    // How long a double tap of Shift waits for a key that would show the user was typing.
    static constexpr double typingKeySettle = 0.25;

    // Called when a bare tap of the trigger is released that may be the first of a double tap
    // (so that whatever the double tap starts can get ready).
    void setOnFirstTap(std::function<void()> onFirstTap) { onFirstTap_ = std::move(onFirstTap); }

    // Installs the key monitors and the wake observer; again: replaces them cleanly.
    void start();
    // Removes the key monitors and the wake observer.
    void stop();

    bool hasGlobalMonitor() const { return bool(globalMonitor_); }
    bool hasLocalMonitor() const { return bool(localMonitor_); }
    bool hasWakeObserver() const { return wakeObserver_.has_value(); }

private:
    void handle(const platform::KeyEvent& event);
    // Another key or a mouse button went down.
    void handleOtherPress();
    void reArm();
    void triggerReleased(TriggerKey key);
    // A double tap waiting for typingKeySettle is given up: the user went on typing.
    void cancelPendingConfirmation();
    void installMonitors();
    void removeMonitors();

    std::function<void()> onDoubleTap_;
    std::function<void()> onFirstTap_;
    const double threshold_;
    double lastKeyDownTime_ = 0;
    // When the held press of the trigger went down (counted or not).
    double pressedAt_ = 0;
    int tapCount_ = 0;
    bool keyWasDown_ = false;
    // The held press of the trigger has been used together with another key or button.
    bool pressWasCombined_ = false;
    // The held press completes a double tap, called when it is released uncombined.
    bool doubleTapPending_ = false;
    std::shared_ptr<platform::WorkItem> pendingConfirmation_;
    platform::KeyMonitorSubscription globalMonitor_;
    platform::KeyMonitorSubscription localMonitor_;
    std::optional<platform::WakeObserverToken> wakeObserver_;
    // Key-down and mouse-button monitors of both scopes, for telling taps from shortcuts.
    std::vector<platform::KeyMonitorSubscription> combinationMonitors_;
    // Handlers hold this weakly: once the monitor is gone they do nothing.
    platform::WeakSelf<DoubleTapHotkeyMonitor> self_{this};
};
