/*
 * Checks that a fresh request leaves existing trust alone and otherwise resets it before
 * prompting. Each test sets up a virtual main queue and a fake trust, makes the request, then
 * drives the queue until the expected prompts have arrived.
 */
#include "input/AccessibilityPermission.h"

#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/BackgroundQueues.h"

#include <gtest/gtest.h>

namespace {

// didRequestThisLaunch lives for the process: the trust-present case comes first so it also
// holds when the whole program runs in one process.
TEST(AccessibilityPermission, a1_trustPresentChangesNothing)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    trust.trusted = true;
    AccessibilityPermission::requestFresh();
    // Background work must finish before the queue is drained, or a late reset or prompt would
    // escape the checks below.
    platform::waitForBackgroundWork();
    queue.runUntilIdle();
    EXPECT_TRUE(trust.resets().isEmpty());
    EXPECT_EQ(trust.promptCount, 0);
    EXPECT_FALSE(AccessibilityPermission::didRequestThisLaunch());
}

TEST(AccessibilityPermission, a2_trustMissingResetsThenPromptsOnTheMainThreadEachTime)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    AccessibilityPermission::requestFresh();
    // Already true before the queue is driven: the request sets it without waiting for the prompt.
    EXPECT_TRUE(AccessibilityPermission::didRequestThisLaunch());
    AccessibilityPermission::requestFresh();
    ASSERT_TRUE(queue.runUntil([&] { return trust.promptCount == 2; }));
    // Two requests give two resets; with no identifier set on the fake, this default name is
    // expected.
    EXPECT_EQ(trust.resets(), (QStringList{"com.morvane.quillpane", "com.morvane.quillpane"}));
    EXPECT_TRUE(trust.promptedOnMainThread);
    EXPECT_GE(trust.resetsBeforePrompt.first(), 1); // the prompt follows the reset
}

TEST(AccessibilityPermission, a3_theBundleIdentifierIsUsedWhenThereIsOne)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    trust.bundleIdentifier = QStringLiteral("org.example.dictate");
    AccessibilityPermission::requestFresh();
    // The prompt follows the reset, so waiting for it means the reset is already recorded.
    ASSERT_TRUE(queue.runUntil([&] { return trust.promptCount == 1; }));
    EXPECT_EQ(trust.resets(), QStringList{"org.example.dictate"});
}

} // namespace
