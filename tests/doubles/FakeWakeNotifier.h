/*
 * Lets the test trigger the wake observers that the code under test registers. No lock guards the
 * map, so calls must not overlap across threads.
 */
#pragma once

#include "platform/WakeNotifier.h"

#include <map>

// Wake notifications sent by the test. Installs itself while it lives.
class FakeWakeNotifier : public platform::WakeNotifier {
public:
    FakeWakeNotifier();
    ~FakeWakeNotifier() override;

    platform::WakeObserverToken addWakeObserver(std::function<void()> observer) override;
    void removeWakeObserver(platform::WakeObserverToken token) override;

    void wake();
    int observerCount() const { return int(observers_.size()); }

private:
    std::map<platform::WakeObserverToken, std::function<void()>> observers_;
    // Only grows, so a removed observer's token is not handed out again.
    platform::WakeObserverToken next_ = 1;
    platform::WakeNotifier* previous_;
};
