#include "doubles/FakeDesktopWindowSystem.h"

FakeDesktopWindowSystem::FakeDesktopWindowSystem() : previous_(platform::desktopWindowSystem())
{
    platform::installDesktopWindowSystem(this);
}

FakeDesktopWindowSystem::~FakeDesktopWindowSystem() { platform::installDesktopWindowSystem(previous_); }
