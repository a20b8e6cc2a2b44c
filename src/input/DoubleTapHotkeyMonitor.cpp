#include "input/DoubleTapHotkeyMonitor.h"

#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"

#include <utility>

DoubleTapHotkeyMonitor::DoubleTapHotkeyMonitor(std::function<void()> onDoubleTap, double threshold)
    : onDoubleTap(std::move(onDoubleTap)), threshold(threshold)
{
}

DoubleTapHotkeyMonitor::~DoubleTapHotkeyMonitor()
{
    cancelPendingConfirmation();
    stop();
}

void DoubleTapHotkeyMonitor::start()
{
    stop();
    installMonitors();
    wakeObserver = platform::wakeNotifier().addWakeObserver([weak = self_.weak()] {
        if (auto* self = weak.get())
            self->reArm();
    });
}

void DoubleTapHotkeyMonitor::stop()
{
    removeMonitors();
    if (wakeObserver) {
        if (auto* notifier = platform::ServiceSlot<platform::WakeNotifier>::tryGet())
            notifier->removeWakeObserver(*wakeObserver);
        wakeObserver.reset();
    }
}

void DoubleTapHotkeyMonitor::installMonitors()
{
    const auto weak = self_.weak();
    auto forward = [weak](const platform::KeyEvent& event) {
        if (auto* self = weak.get())
            self->handle(event);
    };
    auto& source = platform::keyEventSource();
    globalMonitor = source.addMonitor(platform::KeyEventKind::flagsChanged, platform::KeyMonitorScope::otherApplications, forward);
    localMonitor = source.addMonitor(platform::KeyEventKind::flagsChanged, platform::KeyMonitorScope::thisApplication, forward);
    auto otherPress = [weak](const platform::KeyEvent&) {
        if (auto* self = weak.get())
            self->handleOtherPress();
    };
    for (auto kind : {platform::KeyEventKind::keyDown, platform::KeyEventKind::pointerButtonDown}) {
        for (auto scope : {platform::KeyMonitorScope::otherApplications, platform::KeyMonitorScope::thisApplication}) {
            if (auto subscription = source.addMonitor(kind, scope, otherPress))
                combinationMonitors.push_back(std::move(subscription));
        }
    }
}

void DoubleTapHotkeyMonitor::removeMonitors()
{
    globalMonitor.reset();
    localMonitor.reset();
    combinationMonitors.clear();
}

void DoubleTapHotkeyMonitor::reArm()
{
    cancelPendingConfirmation();
    lastKeyDownTime = 0;
    tapCount = 0;
    keyWasDown = false;
    pressWasCombined = false;
    doubleTapPending = false;
    removeMonitors();
    installMonitors();
}

void DoubleTapHotkeyMonitor::cancelPendingConfirmation()
{
    if (auto pending = std::exchange(pendingConfirmation, nullptr))
        pending->cancel();
}

void DoubleTapHotkeyMonitor::handleOtherPress()
{
    cancelPendingConfirmation(); // Shift tapped twice, then a letter: the user is typing
    if (!keyWasDown)
        return; // keys typed between two taps do not matter
    // The held press is part of a shortcut: no tap, and no series to go on with.
    pressWasCombined = true;
    doubleTapPending = false;
    tapCount = 0;
}

void DoubleTapHotkeyMonitor::handle(const platform::KeyEvent& event)
{
    const TriggerKey key = AppSettings::triggerKey();
    const quint64 flag = key.modifierFlag();
    const quint64 flags = event.modifierFlags;
    if (!key.keyCodes().contains(event.keyCode)) {
        // Another modifier going down while the trigger is held makes a shortcut too (Caps Lock
        // reports its lock, not its key, and is left out).
        const quint64 otherFlag = platform::modifierFlagForKeyCode(event.keyCode);
        if (otherFlag && otherFlag != flag && (flags & otherFlag))
            handleOtherPress();
        return;
    }
    if (!(flags & flag)) {
        if (keyWasDown)
            triggerReleased(key);
        keyWasDown = false;
        doubleTapPending = false;
        return;
    }
    if (keyWasDown)
        return;
    keyWasDown = true;
    pressWasCombined = false;
    cancelPendingConfirmation();
    pressedAt = platform::mainQueue().now();
    if (flags & (flag ^ platform::ModifierFlag::allModifierKeys)) {
        tapCount = 0;
        pressWasCombined = true;
        return;
    }
    const double now = platform::mainQueue().now();
    const double dt = now - lastKeyDownTime;
    if (dt <= threshold) {
        tapCount += 1;
        lastKeyDownTime = now;
        if (tapCount >= 2) {
            tapCount = 0;
            doubleTapPending = true;
        }
    } else {
        tapCount = 1;
        lastKeyDownTime = now;
    }
}

void DoubleTapHotkeyMonitor::triggerReleased(TriggerKey key)
{
    if (pressWasCombined)
        return;
    if (platform::mainQueue().now() - pressedAt > maxTapDuration) {
        // A hold: neither this press nor the one before it makes a double tap.
        tapCount = 0;
        return;
    }
    if (!doubleTapPending) {
        if (tapCount == 1 && onFirstTap)
            onFirstTap();
        return;
    }
    if (key != TriggerKey::shift) {
        onDoubleTap();
        return;
    }
    pendingConfirmation = platform::mainQueue().after(typingKeySettle, [weak = self_.weak()] {
        if (auto* self = weak.get()) {
            self->pendingConfirmation.reset();
            self->onDoubleTap();
        }
    });
}
