/*
 * Turns modifier changes into taps with a small state machine. The monitors feed handle(), which
 * counts a press when it goes down, while triggerReleased() decides on release whether it was a
 * tap, a hold or the end of a double tap. handleOtherPress() can void the series in between, and a
 * Shift double tap passes through one more delayed step that a later press can still cancel.
 */
#include "input/DoubleTapHotkeyMonitor.h"

#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"

#include <utility>

DoubleTapHotkeyMonitor::DoubleTapHotkeyMonitor(std::function<void()> onDoubleTap, double threshold)
    : onDoubleTap_(std::move(onDoubleTap)), threshold_(threshold)
{
}

DoubleTapHotkeyMonitor::~DoubleTapHotkeyMonitor()
{
    // stop() leaves a waiting Shift confirmation alone, so it is cancelled separately.
    cancelPendingConfirmation();
    stop();
}

void DoubleTapHotkeyMonitor::start()
{
    stop();
    installMonitors();
    wakeObserver_ = platform::wakeNotifier().addWakeObserver([weak = self_.weak()] {
        if (auto* self = weak.get())
            self->reArm();
    });
}

void DoubleTapHotkeyMonitor::stop()
{
    removeMonitors();
    if (wakeObserver_) {
        if (auto* notifier = platform::ServiceSlot<platform::WakeNotifier>::tryGet())
            notifier->removeWakeObserver(*wakeObserver_);
        wakeObserver_.reset();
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
    globalMonitor_ =
        source.addMonitor(platform::KeyEventKind::flagsChanged, platform::KeyMonitorScope::otherApplications, forward);
    localMonitor_ =
        source.addMonitor(platform::KeyEventKind::flagsChanged, platform::KeyMonitorScope::thisApplication, forward);
    auto otherPress = [weak](const platform::KeyEvent&) {
        if (auto* self = weak.get())
            self->handleOtherPress();
    };
    for (auto kind : {platform::KeyEventKind::keyDown, platform::KeyEventKind::pointerButtonDown}) {
        for (auto scope : {platform::KeyMonitorScope::otherApplications, platform::KeyMonitorScope::thisApplication}) {
            if (auto subscription = source.addMonitor(kind, scope, otherPress))
                combinationMonitors_.push_back(std::move(subscription));
        }
    }
}

void DoubleTapHotkeyMonitor::removeMonitors()
{
    globalMonitor_.reset();
    localMonitor_.reset();
    combinationMonitors_.clear();
}

void DoubleTapHotkeyMonitor::reArm()
{
    // Events may have been missed during sleep. A stale keyWasDown_ would make handle() ignore the
    // next press as a repeat, so the whole series starts over. The wake observer itself stays
    // registered.
    cancelPendingConfirmation();
    lastKeyDownTime_ = 0;
    tapCount_ = 0;
    keyWasDown_ = false;
    pressWasCombined_ = false;
    doubleTapPending_ = false;
    removeMonitors();
    installMonitors();
}

void DoubleTapHotkeyMonitor::cancelPendingConfirmation()
{
    if (auto pending = std::exchange(pendingConfirmation_, nullptr))
        pending->cancel();
}

void DoubleTapHotkeyMonitor::handleOtherPress()
{
    cancelPendingConfirmation(); // Shift tapped twice, then a letter: the user is typing
    if (!keyWasDown_)
        return; // keys typed between two taps do not matter
    // The held press is part of a shortcut: no tap, and no series to go on with.
    pressWasCombined_ = true;
    doubleTapPending_ = false;
    tapCount_ = 0;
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
        // Must run before the two flags below are cleared, since it reads doubleTapPending_.
        if (keyWasDown_)
            triggerReleased(key);
        keyWasDown_ = false;
        doubleTapPending_ = false;
        return;
    }
    // Another event with the flag still set belongs to the press already being timed and must not
    // count as a second tap.
    if (keyWasDown_)
        return;
    keyWasDown_ = true;
    pressWasCombined_ = false;
    cancelPendingConfirmation();
    pressedAt_ = platform::mainQueue().now();
    // The XOR takes the trigger's own bit out of the mask, leaving the other modifiers. One
    // already held makes this press a shortcut from the start.
    if (flags & (flag ^ platform::ModifierFlag::allModifierKeys)) {
        tapCount_ = 0;
        pressWasCombined_ = true;
        return;
    }
    const double now = platform::mainQueue().now();
    const double dt = now - lastKeyDownTime_;
    // Measured from press to press. With a threshold of 0.4, presses at 10.0, 10.2 and 10.4 give
    // counts 1, 2 (back to 0, double tap pending) and 1, so a third quick tap begins a new series.
    if (dt <= threshold_) {
        tapCount_ += 1;
        lastKeyDownTime_ = now;
        if (tapCount_ >= 2) {
            tapCount_ = 0;
            doubleTapPending_ = true;
        }
    } else {
        tapCount_ = 1;
        lastKeyDownTime_ = now;
    }
}

void DoubleTapHotkeyMonitor::triggerReleased(TriggerKey key)
{
    if (pressWasCombined_)
        return;
    // Exactly maxTapDuration still counts as a tap. A press from 10.0 to 10.4 is a hold, and the
    // zeroed count makes the next press a first tap however soon it comes.
    if (platform::mainQueue().now() - pressedAt_ > maxTapDuration) {
        // A hold: neither this press nor the one before it makes a double tap.
        tapCount_ = 0;
        return;
    }
    if (!doubleTapPending_) {
        if (tapCount_ == 1 && onFirstTap_)
            onFirstTap_();
        return;
    }
    if (key != TriggerKey::shift) {
        onDoubleTap_();
        return;
    }
    // A Shift release at 10.30 is confirmed at 10.55; another key, a mouse button or a new trigger
    // press before then cancels it.
    pendingConfirmation_ = platform::mainQueue().after(typingKeySettle, [weak = self_.weak()] {
        if (auto* self = weak.get()) {
            self->pendingConfirmation_.reset();
            self->onDoubleTap_();
        }
    });
}
