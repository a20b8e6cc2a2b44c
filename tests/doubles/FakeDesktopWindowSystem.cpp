/*
 * Tells observers when a test sets compositing, skipping those whose context is gone.
 */
#include "doubles/FakeDesktopWindowSystem.h"

FakeDesktopWindowSystem::FakeDesktopWindowSystem() : previous_(platform::desktopWindowSystem())
{
    platform::installDesktopWindowSystem(this);
}

FakeDesktopWindowSystem::~FakeDesktopWindowSystem() { platform::installDesktopWindowSystem(previous_); }

void FakeDesktopWindowSystem::setCompositing(bool on)
{
    compositing = on;
    // Copied because a callback may register another observer and reallocate the list.
    const std::vector<Observer> current = observers_;
    for (const Observer& o : current)
        if (o.context)
            o.changed();
}
