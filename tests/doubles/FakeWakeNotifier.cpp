/*
 * Keeps observers in a map under rising tokens, so wake() calls them synchronously in the order
 * they were added.
 */
#include "doubles/FakeWakeNotifier.h"

#include <vector>

FakeWakeNotifier::FakeWakeNotifier() : previous_(platform::ServiceSlot<platform::WakeNotifier>::tryGet())
{
    platform::installWakeNotifier(this);
}

FakeWakeNotifier::~FakeWakeNotifier() { platform::installWakeNotifier(previous_); }

platform::WakeObserverToken FakeWakeNotifier::addWakeObserver(std::function<void()> observer)
{
    const auto token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void FakeWakeNotifier::removeWakeObserver(platform::WakeObserverToken token) { observers_.erase(token); }

void FakeWakeNotifier::wake()
{
    // Copies let an observer add or remove entries without upsetting the loop; one removed
    // meanwhile still runs this time.
    std::vector<std::function<void()>> copies;
    for (const auto& entry : observers_)
        copies.push_back(entry.second);
    for (auto& observer : copies)
        observer();
}
