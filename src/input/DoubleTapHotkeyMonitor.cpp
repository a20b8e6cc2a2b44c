#include "input/DoubleTapHotkeyMonitor.h"

#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"

DoubleTapHotkeyMonitor::DoubleTapHotkeyMonitor(std::function<void()> onDoubleTap, double threshold)
    : onDoubleTap(std::move(onDoubleTap)), threshold(threshold), self_(std::make_shared<DoubleTapHotkeyMonitor*>(this))
{
}

DoubleTapHotkeyMonitor::~DoubleTapHotkeyMonitor()
{
    stop();
    *self_ = nullptr;
}

void DoubleTapHotkeyMonitor::start()
{
    stop();
    installMonitors();
    std::weak_ptr<DoubleTapHotkeyMonitor*> weak = self_;
    wakeObserver = platform::wakeNotifier().addWakeObserver([weak] {
        if (auto strong = weak.lock(); strong && *strong)
            (*strong)->reArm();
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
    std::weak_ptr<DoubleTapHotkeyMonitor*> weak = self_;
    auto forward = [weak](const platform::KeyEvent& event) {
        if (auto strong = weak.lock(); strong && *strong)
            (*strong)->handle(event);
    };
    auto& source = platform::keyEventSource();
    globalMonitor = source.addMonitor(platform::KeyEventKind::flagsChanged, platform::KeyMonitorScope::otherApplications, forward);
    localMonitor = source.addMonitor(platform::KeyEventKind::flagsChanged, platform::KeyMonitorScope::thisApplication, forward);
}

void DoubleTapHotkeyMonitor::removeMonitors()
{
    auto* source = platform::ServiceSlot<platform::KeyEventSource>::tryGet();
    for (auto* token : {&globalMonitor, &localMonitor}) {
        if (*token && source)
            source->removeMonitor(**token);
        token->reset();
    }
}

void DoubleTapHotkeyMonitor::reArm()
{
    lastKeyDownTime = 0;
    tapCount = 0;
    keyWasDown = false;
    removeMonitors();
    installMonitors();
}

void DoubleTapHotkeyMonitor::handle(const platform::KeyEvent& event)
{
    const TriggerKey key = AppSettings::triggerKey();
    if (!key.keyCodes().contains(event.keyCode))
        return;
    const quint64 flag = key.modifierFlag();
    const quint64 flags = event.modifierFlags;
    if (!(flags & flag)) {
        keyWasDown = false;
        return;
    }
    if (keyWasDown)
        return;
    keyWasDown = true;
    if (flags & (flag ^ platform::ModifierFlag::allModifierKeys)) {
        tapCount = 0;
        return;
    }
    const double now = platform::mainQueue().now();
    const double dt = now - lastKeyDownTime;
    if (dt <= threshold) {
        tapCount += 1;
        lastKeyDownTime = now;
        if (tapCount >= 2) {
            tapCount = 0;
            onDoubleTap();
        }
    } else {
        tapCount = 1;
        lastKeyDownTime = now;
    }
}
