/*
 * Answers trust questions from a flag and logs prompts and resets, with a mutex around the reset
 * list.
 */
#include "doubles/FakeAccessibilityTrust.h"

#include "platform/MainQueue.h"

FakeAccessibilityTrust::FakeAccessibilityTrust() : previous_(platform::ServiceSlot<platform::AccessibilityTrust>::tryGet())
{
    platform::installAccessibilityTrust(this);
}

FakeAccessibilityTrust::~FakeAccessibilityTrust() { platform::installAccessibilityTrust(previous_); }

bool FakeAccessibilityTrust::isProcessTrustedWithPrompt()
{
    ++promptCount;
    // One prompt off the main thread leaves this false for good.
    promptedOnMainThread = promptedOnMainThread && platform::mainQueue().isMainThread();
    // One reset followed by two prompts records 1, 1.
    resetsBeforePrompt.append(int(resets().size()));
    return trusted;
}

void FakeAccessibilityTrust::resetStoredGrant(const QString& bundleIdentifier)
{
    std::lock_guard lock(mutex_);
    resets_.append(bundleIdentifier);
}

QStringList FakeAccessibilityTrust::resets() const
{
    std::lock_guard lock(mutex_);
    return resets_;
}
