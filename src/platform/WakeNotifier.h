#pragma once

#include "platform/ServiceSlot.h"

#include <QtGlobal>

#include <functional>

namespace platform {

using WakeObserverToken = quint64;

// Tells when the machine has woken from sleep. Observers run on the main thread.
class WakeNotifier {
public:
    virtual ~WakeNotifier() = default;

    virtual WakeObserverToken addWakeObserver(std::function<void()> observer) = 0;
    virtual void removeWakeObserver(WakeObserverToken token) = 0;
};

inline WakeNotifier& wakeNotifier() { return ServiceSlot<WakeNotifier>::get(); }
inline void installWakeNotifier(WakeNotifier* notifier) { ServiceSlot<WakeNotifier>::set(notifier); }

} // namespace platform
