// evdev's keys merged with the X11 monitor's in a Wayland session: a physical key that both
// hear counts once, whichever tells it first; a virtual keyboard's key that only the X11 monitor
// hears still arrives, and two such taps keep the time between them, so they still make a
// double tap.
#include "platform/linux/evdev/MergedKeyEventSource.h"

#include "doubles/FakeKeyEventSource.h"
#include "doubles/FakeWakeNotifier.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "input/DoubleTapHotkeyMonitor.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

namespace {

namespace KeyCode = platform::KeyCode;
using platform::KeyEvent;
using platform::KeyEventKind;
using platform::MergedKeyEventSource;
namespace Flag = platform::ModifierFlag;

// The members' order is a rule: merged is built from evdev and x11, so both come before it. The
// subscriptions come last and so are destroyed first, while merged, the two sources and the seen
// list their callbacks write to still exist.
struct MergeFixture : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeKeyEventSource evdev;
    FakeKeyEventSource x11;
    MergedKeyEventSource merged{evdev, x11};
    std::vector<std::pair<double, KeyEvent>> seen;
    std::vector<platform::KeyMonitorSubscription> subscriptions;

    // Keeps the subscription in the fixture, since a monitor lives as long as its subscription.
    // Each event is stored with the virtual time at which merged delivers it, not the time it was
    // sent, so the tests can measure the delay.
    void listen(KeyEventKind kind = KeyEventKind::flagsChanged)
    {
        subscriptions.push_back(merged.addMonitor(kind, platform::KeyMonitorScope::otherApplications,
                                                  [this](const KeyEvent& e) { seen.emplace_back(queue.now(), e); }));
        ASSERT_TRUE(subscriptions.back());
    }
    // A modifier key has no separate press and release events here: a press is a flags change that
    // carries the flag, a release one that carries 0.
    void controlDown(FakeKeyEventSource& s) { s.flagsChanged(KeyCode::control, Flag::control); }
    void controlUp(FakeKeyEventSource& s) { s.flagsChanged(KeyCode::control, 0); }
};

TEST_F(MergeFixture, APhysicalKeyBothHearCountsOnceWhicheverComesFirst)
{
    listen();
    controlDown(evdev);
    queue.advance(0.004);
    controlDown(x11); // XWayland's copy, a moment later
    // At 4 ms this release is held back, because no evdev event matches it yet. Evdev's own
    // release 3 ms later is delivered at once, at 0.004 + 0.003 = 0.007, and takes the place of
    // the held copy.
    controlUp(x11);   // the release told by X11 first this time
    queue.advance(0.003);
    controlUp(evdev);
    queue.advance(1.0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second.modifierFlags, Flag::control);
    EXPECT_EQ(seen[1].second.modifierFlags, 0u);
    EXPECT_NEAR(seen[1].first, 0.007, 1e-9) << "the release comes when evdev tells it, not later";
}

TEST_F(MergeFixture, AVirtualKeyboardsKeysArriveThroughX11AllDelayedAlike)
{
    listen();
    controlDown(x11);
    queue.advance(0.05);
    controlUp(x11);
    // The second press is sent at 0.05 + 0.15 = 0.2 s. Both presses wait one match window, so the
    // difference between their deliveries is still 0.2 s.
    queue.advance(0.15);
    controlDown(x11);
    queue.advance(1.0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen[0].first, MergedKeyEventSource::matchWindow, 1e-9);
    EXPECT_NEAR(seen[2].first - seen[0].first, 0.2, 1e-9) << "the time between the presses is kept";
}

TEST_F(MergeFixture, AnEvdevEventMatchesOneCopyOnly)
{
    listen();
    controlDown(evdev);
    controlDown(x11);
    controlDown(x11); // a second press that evdev never saw
    // Long enough for the window to run out: the first X11 press is used up by evdev's, the second
    // finds no partner and is delivered late, which makes two.
    queue.advance(1.0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(MergeFixture, ACopyTooLateToMatchIsNoCopy)
{
    listen();
    controlDown(evdev);
    // Just past the window, evdev's press may no longer swallow an X11 one, so the same key and
    // flags count as a second press.
    queue.advance(MergedKeyEventSource::matchWindow + 0.01);
    controlDown(x11);
    queue.advance(1.0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(MergeFixture, KeyDownsAndPointerButtonsMergeToo)
{
    listen(KeyEventKind::keyDown);
    evdev.send(KeyEventKind::keyDown, KeyCode::c, Flag::control);
    x11.send(KeyEventKind::keyDown, KeyCode::c, Flag::control);
    // Differs from the evdev event in its key code alone, so it must not be taken for a copy; it
    // arrives after the window as the second event.
    x11.send(KeyEventKind::keyDown, KeyCode::v, Flag::control);
    queue.advance(1.0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].second.keyCode, KeyCode::v);
}

TEST_F(MergeFixture, RemovedMonitorsHearNothingMore)
{
    auto subscription = merged.addMonitor(KeyEventKind::flagsChanged, platform::KeyMonitorScope::otherApplications,
                                          [this](const KeyEvent& e) { seen.emplace_back(queue.now(), e); });
    ASSERT_TRUE(subscription);
    controlDown(x11);
    // The X11 press is still waiting for its window here. Removing the monitor must drop that
    // waiting delivery too, or it would call back during the advance below.
    subscription.reset();
    queue.advance(1.0);
    controlDown(evdev);
    EXPECT_TRUE(seen.empty());
    // Merged must also have taken its own monitor off the source beneath it.
    EXPECT_EQ(evdev.monitorCount(KeyEventKind::flagsChanged, platform::KeyMonitorScope::otherApplications), 0);
}

TEST_F(MergeFixture, DoubleTapsFromEitherSourceAreRecognisedOnce)
{
    // The physical double tap (both sources) and the virtual keyboard's (X11 only).
    int taps = 0;
    FakeWakeNotifier wake;
    platform::installKeyEventSource(&merged);
    DoubleTapHotkeyMonitor monitor([&taps] { ++taps; }, 0.35);
    monitor.start();
    // Presses are 0.002 + 0.05 + 0.15 = 0.202 s apart, inside the 0.35 s limit. Each X11 copy
    // comes 2 ms after its original and would look like an extra tap if it were not merged.
    for (int i = 0; i < 2; ++i) {
        controlDown(evdev);
        queue.advance(0.002);
        controlDown(x11);
        queue.advance(0.05);
        controlUp(evdev);
        controlUp(x11);
        queue.advance(0.15);
    }
    // The pause is longer than 0.35 s, so the last physical tap cannot pair with the first virtual
    // one.
    queue.advance(1.0);
    EXPECT_EQ(taps, 1);
    // With X11 alone, all events are delayed alike and the presses stay 0.2 s apart, which adds
    // exactly one more double tap.
    for (int i = 0; i < 2; ++i) {
        controlDown(x11);
        queue.advance(0.05);
        controlUp(x11);
        queue.advance(0.15);
    }
    queue.advance(1.0);
    EXPECT_EQ(taps, 2);
    monitor.stop();
    platform::installKeyEventSource(&x11);
}

} // namespace
