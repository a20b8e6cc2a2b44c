/*
 * Drives a DoubleTapHotkeyMonitor with scripted key events on a virtual clock and checks when its
 * handler runs. The table tests build timed steps from small helpers joined with +, replay them
 * through the fake key source, settings and wake notifier, and compare the times at which the
 * handler ran. The later tests look at first-tap announcements and at which monitors and observers
 * are installed, replaced and removed. The monitor is handed none of the fakes, so they have to
 * exist before it starts.
 */
#include "input/DoubleTapHotkeyMonitor.h"

#include "doubles/FakeKeyEventSource.h"
#include "doubles/FakeWakeNotifier.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

using namespace platform;
using Scope = KeyMonitorScope;

namespace {

// The flag bits are combined with |, as in ctrl | shift. Both control keys report the same control
// bit, so only the key code tells left from right.
constexpr quint64 ctrl = ModifierFlag::control;
constexpr quint64 shift = ModifierFlag::shift;
constexpr quint64 caps = ModifierFlag::capsLock;

// One keyboard or pointer event. The defaults describe a modifier change in another application,
// so most rows need to give only a code and flags.
struct Key {
    quint16 code;
    quint64 flags; // after the change
    Scope scope = Scope::otherApplications;
    KeyEventKind kind = KeyEventKind::flagsChanged;
};
// A change of the stored trigger key while the monitor is running.
struct SetTrigger {
    QString rawValue; // empty: remove the key
};
// The machine waking up. It carries no data; its type alone selects the branch in the replay loop.
struct Wake {};

// One thing that happens at a given moment of a scenario.
struct Step {
    // Seconds on the virtual clock, counted from its start and not from the previous step. Steps
    // therefore have to be listed in ascending time.
    double at;
    std::variant<Key, SetTrigger, Wake> what;
};

// A press and release of one key at `at`, with `held` kept down meanwhile.
std::vector<Step> tap(double at, quint16 code, quint64 flag, quint64 held = 0, Scope scope = Scope::otherApplications)
{
    // The press carries the flag on top of what is held, the release only what is held. tap(1.2,
    // lctrl, ctrl, caps) gives caps | ctrl at 1.2 and caps at 1.25, which is why expected times
    // end 0.05 after a tap's start.
    return {{at, Key{code, held | flag, scope}}, {at + 0.05, Key{code, held, scope}}};
}

// The trigger pressed at `at` and released 0.05 s later, with another key (or a mouse button)
// pressed while it is held: a shortcut such as Control+C.
std::vector<Step> shortcut(double at, quint16 otherCode, KeyEventKind kind = KeyEventKind::keyDown,
                           Scope scope = Scope::otherApplications)
{
    // shortcut(1.0, KeyCode::c) gives Control down at 1.0, C at 1.02 and Control up at 1.05.
    // Without the middle event this would be a valid tap. The key held is Control whatever trigger
    // is set, and the other key's own release is not sent.
    return {{at, Key{KeyCode::control, ModifierFlag::control, scope}},
            {at + 0.02, Key{otherCode, ModifierFlag::control, scope, kind}},
            {at + 0.05, Key{KeyCode::control, 0, scope}}};
}

// Appends the steps of b to those of a without sorting, so a scenario must be written in time
// order. Taking a by value lets a chain of + build up one list. A bare braced list cannot be an
// operand, which is why single steps in the table are wrapped in std::vector<Step>{...}.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table: a scenario and the exact moments at which the handler must have run, with
// an empty list where it must stay quiet.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<double> expectedCalls; // times at which the handler ran
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the row's name instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DoubleTapSequences : public ::testing::TestWithParam<Case> {};

// Replays one row against a fresh monitor. The handler notes the virtual time of each call, so
// both the number of calls and their moments are checked.
TEST_P(DoubleTapSequences, callsTheHandlerAtTheRecognisedTaps)
{
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeKeyEventSource keys;
    FakeWakeNotifier wake;
    std::vector<double> calls;
    // The 0.35 s limit runs from press to press. Presses at 1.0 and 1.36 fail although only 0.31 s
    // lie between release and next press, while a second press at 1.2 released at 1.49 counts
    // although the releases are 0.44 s apart.
    DoubleTapHotkeyMonitor monitor([&] { calls.push_back(queue.now()); }, 0.35);
    monitor.start();

    for (const Step& step : GetParam().steps) {
        // Moves the clock by the difference to the step's absolute time, so work due in between
        // can run before the event is sent.
        queue.advance(step.at - queue.now());
        if (const auto* key = std::get_if<Key>(&step.what)) {
            keys.send(key->kind, key->code, key->flags, key->scope);
        } else if (const auto* trigger = std::get_if<SetTrigger>(&step.what)) {
            // The monitor is not restarted after the change, so it has to take up the new trigger
            // while running, even between two taps.
            if (trigger->rawValue.isEmpty())
                defaults.removeObject(AppSettings::Keys::triggerKey);
            else
                defaults.setObject(AppSettings::Keys::triggerKey, trigger->rawValue);
        } else {
            wake.wake();
        }
    }
    // The settle time must stay well below this second, or the Shift row that expects a call at
    // 1.23 plus the settle would end too early. A late call that should not happen is caught here
    // as well.
    queue.advance(1.0); // a double tap that waits for the keyboard to settle
    // Stops the test on a different count, since the loop below indexes expectedCalls by the
    // number of actual calls.
    ASSERT_EQ(calls.size(), GetParam().expectedCalls.size());
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_NEAR(calls[i], GetParam().expectedCalls[i], 1e-9) << "call " << i;
}

// Left and right Control, as the table uses them. A right Control released while the left is still
// down keeps the control flag set, so the flag alone does not show that release.
const quint16 lctrl = KeyCode::control, rctrl = KeyCode::rightControl;

INSTANTIATE_TEST_SUITE_P(
    Table, DoubleTapSequences,
    ::testing::Values(
        Case{"twoFastTaps", tap(1.0, lctrl, ctrl) + tap(1.2, lctrl, ctrl), {1.25}},
        Case{"tapsExactlyAtTheThresholdCount", tap(0.5, lctrl, ctrl) + tap(0.85, lctrl, ctrl), {0.9}},
        Case{"slowTapsThenAFastThird", tap(1.0, lctrl, ctrl) + tap(1.5, lctrl, ctrl) + tap(1.7, lctrl, ctrl), {1.75}},
        Case{"tapsJustOverTheThreshold", tap(1.0, lctrl, ctrl) + tap(1.36, lctrl, ctrl), {}},
        Case{"threeTapsCallOnceFourCallTwice",
             tap(1.0, lctrl, ctrl) + tap(1.2, lctrl, ctrl) + tap(1.4, lctrl, ctrl) + tap(1.6, lctrl, ctrl),
             {1.25, 1.65}},
        Case{"leftThenRightControl", tap(1.0, lctrl, ctrl) + tap(1.2, rctrl, ctrl), {1.25}},
        Case{"holdingShiftCancelsThenACleanSeriesCounts",
             std::vector<Step>{{0.9, Key{KeyCode::shift, shift}}} + tap(1.0, lctrl, ctrl, shift)
                 + tap(1.2, lctrl, ctrl, shift) + std::vector<Step>{{1.3, Key{KeyCode::shift, 0}}} + tap(2.0, lctrl, ctrl)
                 + tap(2.2, lctrl, ctrl),
             {2.25}},
        Case{"otherControlWhileHeldCountsOnce",
             std::vector<Step>{
                 {1.0, Key{lctrl, ctrl}}, {1.1, Key{rctrl, ctrl}}, {1.15, Key{rctrl, ctrl}}, {1.2, Key{lctrl, 0}}}
                 + tap(1.3, lctrl, ctrl),
             {1.35}},
        Case{"capsLockOnStillRecognised", tap(1.0, lctrl, ctrl, caps) + tap(1.2, lctrl, ctrl, caps), {1.25}},
        Case{"ownWindowsCount",
             tap(1.0, lctrl, ctrl, 0, Scope::thisApplication) + tap(1.2, lctrl, ctrl, 0, Scope::otherApplications),
             {1.25}},
        Case{"fnOnlyByItsKeyAndFlag",
             std::vector<Step>{{0.5, SetTrigger{"fn"}}} + tap(1.0, lctrl, ctrl) + tap(1.2, lctrl, ctrl)
                 + tap(2.0, KeyCode::function, ModifierFlag::function)
                 + std::vector<Step>{{2.1, Key{KeyCode::function, 0}}} // key code without its flag: a release
                 + tap(2.2, KeyCode::function, ModifierFlag::function),
             {2.25}},
        Case{"triggerChangedBetweenTaps",
             tap(1.0, lctrl, ctrl) + std::vector<Step>{{1.1, SetTrigger{"option"}}} + tap(1.2, lctrl, ctrl)
                 + tap(2.0, KeyCode::option, ModifierFlag::option) + tap(2.2, KeyCode::rightOption, ModifierFlag::option),
             {2.25}},
        Case{"unknownTriggerValueMeansControl",
             std::vector<Step>{{0.5, SetTrigger{"hyper"}}} + tap(1.0, lctrl, ctrl) + tap(1.2, lctrl, ctrl),
             {1.25}},
        Case{"wakeForgetsAHalfSeries",
             tap(1.0, lctrl, ctrl) + std::vector<Step>{{1.1, Wake{}}} + tap(1.2, lctrl, ctrl) + tap(1.4, lctrl, ctrl),
             {1.45}},
        Case{"wakeForgetsAHeldKey",
             std::vector<Step>{{1.0, Key{lctrl, ctrl}}, {1.1, Wake{}}} + tap(1.2, lctrl, ctrl) + tap(1.4, lctrl, ctrl),
             {1.45}},
        // Shortcuts: a press used with another key or a button is no tap and ends the series.
        Case{"controlAThenControlC", shortcut(1.0, KeyCode::a) + shortcut(1.2, KeyCode::c), {}},
        Case{"controlHomeThenControlEnd", shortcut(1.0, KeyCode::home) + shortcut(1.2, KeyCode::end), {}},
        Case{"aShortcutInTheOwnWindowsToo",
             shortcut(1.0, KeyCode::a, KeyEventKind::keyDown, Scope::thisApplication) + tap(1.2, lctrl, ctrl),
             {}},
        Case{"aTapThenAShortcutIsNoDoubleTap", tap(1.0, lctrl, ctrl) + shortcut(1.2, KeyCode::v), {}},
        Case{"aShortcutClearsAPendingFirstTap",
             tap(1.0, lctrl, ctrl) + shortcut(1.15, KeyCode::c) + tap(1.3, lctrl, ctrl) + tap(1.5, lctrl, ctrl),
             {1.55}},
        Case{"controlClickIsAShortcut",
             shortcut(1.0, KeyCode::unknown, KeyEventKind::pointerButtonDown) + tap(1.2, lctrl, ctrl),
             {}},
        Case{"anotherModifierPressedWhileHeldIsAShortcut",
             std::vector<Step>{{1.0, Key{lctrl, ctrl}},
                               {1.02, Key{KeyCode::shift, ctrl | shift}},
                               {1.03, Key{KeyCode::shift, ctrl}},
                               {1.05, Key{lctrl, 0}}}
                 + tap(1.2, lctrl, ctrl),
             {}},
        Case{"keysTypedBetweenTheTapsDoNotMatter",
             tap(1.0, lctrl, ctrl)
                 + std::vector<Step>{{1.1, Key{KeyCode::a, 0, Scope::otherApplications, KeyEventKind::keyDown}},
                                     {1.12,
                                      Key{KeyCode::unknown, 0, Scope::otherApplications, KeyEventKind::pointerButtonDown}}}
                 + tap(1.2, lctrl, ctrl),
             {1.25}},
        // Holds: a press held longer than a tap is no tap, and ends the series.
        Case{"aTapThenAHoldIsNoDoubleTap",
             tap(1.0, lctrl, ctrl) + std::vector<Step>{{1.2, Key{lctrl, ctrl}}, {2.4, Key{lctrl, 0}}},
             {}},
        Case{"aSecondPressHeldJustOverATapIsAHold",
             tap(1.0, lctrl, ctrl) + std::vector<Step>{{1.2, Key{lctrl, ctrl}}, {1.51, Key{lctrl, 0}}},
             {}},
        Case{"aSecondPressHeldAsLongAsATapMayCounts",
             tap(1.0, lctrl, ctrl) + std::vector<Step>{{1.2, Key{lctrl, ctrl}}, {1.49, Key{lctrl, 0}}},
             {1.49}},
        Case{"aHoldThenTwoTapsCounts",
             std::vector<Step>{{1.0, Key{lctrl, ctrl}}, {1.31, Key{lctrl, 0}}} + tap(1.35, lctrl, ctrl)
                 + tap(1.55, lctrl, ctrl),
             {1.6}},
        Case{"aFirstPressHeldOverATapDoesNotStartASeries",
             std::vector<Step>{
                 {1.0, Key{lctrl, ctrl}}, {1.32, Key{lctrl, 0}}, {1.34, Key{lctrl, ctrl}}, {1.38, Key{lctrl, 0}}},
             {}},
        // Shift is pressed bare while typing too: its double tap waits to see that no key follows.
        Case{"twoShiftTapsThenNothingCountAfterTheSettle",
             std::vector<Step>{{0.5, SetTrigger{"shift"}}} + tap(1.0, KeyCode::shift, shift)
                 + tap(1.18, KeyCode::shift, shift),
             {1.23 + DoubleTapHotkeyMonitor::typingKeySettle}},
        Case{"twoShiftTapsBeforeACapitalAreHesitation",
             std::vector<Step>{{0.5, SetTrigger{"shift"}}} + tap(1.0, KeyCode::shift, shift)
                 + tap(1.18, KeyCode::shift, shift)
                 + std::vector<Step>{{1.35, Key{KeyCode::shift, shift}},
                                     {1.38, Key{KeyCode::t, shift, Scope::otherApplications, KeyEventKind::keyDown}},
                                     {1.42, Key{KeyCode::shift, 0}}},
             {}},
        Case{"twoShiftTapsThenALetterAreTyping",
             std::vector<Step>{{0.5, SetTrigger{"shift"}}} + tap(1.0, KeyCode::shift, shift)
                 + tap(1.18, KeyCode::shift, shift)
                 + std::vector<Step>{{1.4, Key{KeyCode::a, 0, Scope::otherApplications, KeyEventKind::keyDown}}},
             {}},
        Case{"controlDoesNotWaitForTheKeyboard",
             tap(1.0, lctrl, ctrl) + tap(1.18, lctrl, ctrl)
                 + std::vector<Step>{{1.3, Key{KeyCode::a, 0, Scope::otherApplications, KeyEventKind::keyDown}}},
             {1.23}}),
    [](const auto& info) { return std::string(info.param.name); });

// What may be the first tap of a double tap is announced at its release, so that whatever the
// double tap starts can get ready; shortcuts, holds and second taps are not.
TEST(DoubleTapHotkeyMonitor, announcesEachBareShortFirstTapAtItsRelease)
{
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeKeyEventSource keys;
    FakeWakeNotifier wake;
    std::vector<double> firstTaps;
    int doubleTaps = 0;
    DoubleTapHotkeyMonitor monitor([&] { ++doubleTaps; }, 0.35);
    // Set before start, so the first tap sent is already announced.
    monitor.setOnFirstTap([&] { firstTaps.push_back(queue.now()); });
    monitor.start();
    // Replays key steps only: std::get throws if a step holds a trigger change or a wake.
    const auto send = [&](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            queue.advance(step.at - queue.now());
            const Key& key = std::get<Key>(step.what);
            keys.send(key.kind, key.code, key.flags, key.scope);
        }
    };
    send(tap(1.0, KeyCode::control, ctrl) + tap(1.2, KeyCode::control, ctrl)); // first tap, then the double tap
    send(shortcut(2.0, KeyCode::c));                                           // a shortcut: nothing
    send(std::vector<Step>{{3.0, Key{KeyCode::control, ctrl}}, {3.5, Key{KeyCode::control, 0}}}); // a hold
    // A new series after the hold, whose 0.5 s press must not count as its first tap.
    send(tap(4.0, KeyCode::control, ctrl));
    // The release at 1.05 opens a series. The one at 1.25 completes it and is not announced;
    // neither are the shortcut at 2.05 and the hold ending at 3.5. The tap released at 4.05 is a
    // first tap again.
    EXPECT_EQ(firstTaps, (std::vector<double>{1.05, 4.05}));
    EXPECT_EQ(doubleTaps, 1);
}

// The fakes shared by the tests below, created anew in each. A monitor is declared after the
// Fixture, so it is destroyed first, while the fakes and the counter its handler refers to still
// exist.
struct Fixture {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeKeyEventSource keys;
    FakeWakeNotifier wake;
    int calls = 0;
};

TEST(DoubleTapHotkeyMonitor, startInstallsBothScopesAndTheWakeObserverOnceEvenWhenRepeated)
{
    Fixture f;
    DoubleTapHotkeyMonitor monitor([&] { ++f.calls; }, 0.35);
    monitor.start();
    // A second start must not leave a second set of monitors, or each key event would be handled
    // twice.
    monitor.start();
    EXPECT_EQ(f.keys.monitorCount(KeyEventKind::flagsChanged, Scope::otherApplications), 1);
    EXPECT_EQ(f.keys.monitorCount(KeyEventKind::flagsChanged, Scope::thisApplication), 1);
    EXPECT_EQ(f.wake.observerCount(), 1);

    // Key-down and button monitors of both scopes tell taps from shortcuts.
    for (auto kind : {KeyEventKind::keyDown, KeyEventKind::pointerButtonDown}) {
        EXPECT_EQ(f.keys.monitorCount(kind, Scope::otherApplications), 1);
        EXPECT_EQ(f.keys.monitorCount(kind, Scope::thisApplication), 1);
    }

    f.wake.wake(); // re-arming replaces the monitors and keeps the observer
    EXPECT_EQ(f.keys.monitorCount(KeyEventKind::flagsChanged, Scope::otherApplications), 1);
    // Three event kinds in two scopes make 6 monitors, installed by the first start, the repeated
    // start and the wake: 3 × 6 = 18. Only one set is live at a time, as the counts of 1 show.
    EXPECT_EQ(f.keys.installCount(), 18);
    EXPECT_EQ(f.wake.observerCount(), 1);

    monitor.stop();
    for (auto kind : {KeyEventKind::flagsChanged, KeyEventKind::keyDown, KeyEventKind::pointerButtonDown}) {
        EXPECT_EQ(f.keys.monitorCount(kind, Scope::otherApplications), 0);
        EXPECT_EQ(f.keys.monitorCount(kind, Scope::thisApplication), 0);
    }
    // The wake observer has to go too, or a later wake could arm the stopped monitor again.
    EXPECT_EQ(f.wake.observerCount(), 0);
}

// Refuses one scope and checks that a double tap made entirely in the other still reaches the
// handler.
TEST(DoubleTapHotkeyMonitor, aMonitorThatCannotBeInstalledLeavesTheOtherWorking)
{
    Fixture f;
    // Has to come before start, which is when the monitors are installed.
    f.keys.refuseScope(Scope::otherApplications);
    DoubleTapHotkeyMonitor monitor([&] { ++f.calls; }, 0.35);
    monitor.start();
    EXPECT_FALSE(monitor.hasGlobalMonitor());
    EXPECT_TRUE(monitor.hasLocalMonitor());
    f.queue.advance(1.0);
    f.keys.flagsChanged(KeyCode::control, ctrl, Scope::thisApplication);
    f.keys.flagsChanged(KeyCode::control, 0, Scope::thisApplication);
    // Press and release are sent at the same instant, so both taps have zero length. The presses
    // are 0.2 s apart, within the 0.35 s limit.
    f.queue.advance(0.2);
    f.keys.flagsChanged(KeyCode::control, ctrl, Scope::thisApplication);
    f.keys.flagsChanged(KeyCode::control, 0, Scope::thisApplication);
    EXPECT_EQ(f.calls, 1);
}

// Destroys a started monitor without calling stop, so the destructor has to do the removal.
TEST(DoubleTapHotkeyMonitor, aDestroyedMonitorLeavesNothingBehind)
{
    Fixture f;
    {
        DoubleTapHotkeyMonitor monitor([&] { ++f.calls; }, 0.35);
        monitor.start();
    }
    EXPECT_EQ(f.keys.monitorCount(KeyEventKind::flagsChanged, Scope::otherApplications), 0);
    EXPECT_EQ(f.wake.observerCount(), 0);
    // A callback left behind would now run on a destroyed object. Waking first also shows that
    // nothing installs the monitors again before the key event.
    f.wake.wake();
    f.keys.flagsChanged(KeyCode::control, ctrl);
    EXPECT_EQ(f.calls, 0);
}

// A source installed after the monitor started (the next one at quit, another test's) is not
// the one whose monitors a stop removes: its own monitors stay, the first source's go.
TEST(DoubleTapHotkeyMonitor, stopRemovesItsMonitorsFromTheSourceTheyWereInstalledOn)
{
    Fixture f;
    DoubleTapHotkeyMonitor monitor([&] { ++f.calls; }, 0.35);
    monitor.start();
    // Created while the monitor is running, so the source in place at stop is no longer the one
    // that holds its monitors.
    FakeKeyEventSource later;
    int heardByLater = 0;
    // Registered for the same kind and scope as one of the monitor's own, so a removal aimed at
    // the wrong source could hit it.
    const KeyMonitorSubscription kept =
        later.addMonitor(KeyEventKind::flagsChanged, Scope::otherApplications, [&](const KeyEvent&) { ++heardByLater; });
    monitor.stop();
    for (auto kind : {KeyEventKind::flagsChanged, KeyEventKind::keyDown, KeyEventKind::pointerButtonDown}) {
        EXPECT_EQ(f.keys.monitorCount(kind, Scope::otherApplications), 0);
        EXPECT_EQ(f.keys.monitorCount(kind, Scope::thisApplication), 0);
    }
    later.flagsChanged(KeyCode::control, ctrl);
    // The count of 1 shows that the other source's monitor still receives events after the stop.
    EXPECT_EQ(heardByLater, 1);
}

} // namespace
