// The settings panes the application links to, as this desktop shows them.
#include "app/DesktopURLOpener.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopURLOpenerTest, TheAccessibilityPaneShowsWhatPastingNeedsInstead)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    openSettingsPane(SettingsPane::accessibilityPrivacy);
    EXPECT_EQ(trust.promptCount, 1);
}

TEST(DesktopURLOpenerTest, TheMicrophonePaneHasNothingToShow)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    openSettingsPane(SettingsPane::microphonePrivacy);
    EXPECT_EQ(trust.promptCount, 0);
}

} // namespace
