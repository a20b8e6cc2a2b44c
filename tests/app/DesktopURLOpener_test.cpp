// The system-settings links have no settings application on this desktop.
#include "app/DesktopURLOpener.h"
#include "app/OverlayPanelController.h"
#include "app/shell/AppDelegate.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopURLOpenerTest, TheAccessibilityPaneShowsWhatPastingNeedsInstead)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    openDesktopURL(AppDelegate::accessibilitySettingsURL());
    EXPECT_EQ(trust.promptCount, 1);
}

TEST(DesktopURLOpenerTest, TheMicrophonePaneHasNothingToShow)
{
    VirtualMainQueue queue;
    FakeAccessibilityTrust trust;
    openDesktopURL(OverlayPanelController::microphonePrivacySettingsURL());
    EXPECT_EQ(trust.promptCount, 0);
}

} // namespace
