/*
 * Runs the X11 key monitor against a real X server: keys go in through XTest or xdotool, and what
 * the monitor hands its subscribers is compared, event by event, with an expected list. The
 * fixture's subscriptions append to `seen`, and type() waits until enough has arrived before a
 * test looks at it. The double-tap logic runs on the virtual queue's clock, which a test advances
 * by hand, while the waits for X take real time. Tests that install the monitor as key event
 * source take it out again before it is destroyed. The last tests cover an unreachable display and
 * the trust prompt.
 */
#include "platform/linux/x11/X11KeyMonitor.h"

#include "support/DesktopTools.h"
#include "doubles/FakeWakeNotifier.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "input/DoubleTapHotkeyMonitor.h"
#include "platform/KeyCodes.h"
#include "platform/linux/x11/SyntheticKeyEchoes.h"
#include "platform/linux/x11/X11AccessibilityTrust.h"
#include "platform/linux/x11/XTestKeyboard.h"
#include "settings/AppSettings.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

using namespace platform;
using desktoptest::runTool;
using desktoptest::waitFor;

namespace {

struct Seen {
    KeyEventKind kind;
    quint16 keyCode;
    quint64 flags;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets GoogleTest print a Seen in readable form when a comparison fails. Any kind but flagsChanged
// prints as keyDown, which holds as long as only these two kinds are subscribed to; std::dec sets
// the stream back for the next key code.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << (s.kind == KeyEventKind::flagsChanged ? "flagsChanged(" : "keyDown(") << s.keyCode << ", 0x" << std::hex
               << s.flags << std::dec << ")";
}

// XTest keys typed on the private X server, observed by the monitor as every other program's
// keys are (this test program has no window, so its keys are "other applications'").
class X11KeyMonitorDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(monitor.isActive()) << "needs an X server with XInput2 ($DISPLAY)";
        ASSERT_TRUE(keyboard.isUsable()) << "needs XTest";
        for (KeyEventKind kind : {KeyEventKind::flagsChanged, KeyEventKind::keyDown}) {
            // The handler takes `kind` by value, because the loop variable is gone by the time
            // events arrive; an event is recorded under the kind its subscription asked for.
            subscriptions.push_back(
                monitor.addMonitor(kind, KeyMonitorScope::otherApplications, [this, kind](const KeyEvent& e) {
                    seen.push_back({kind, e.keyCode, e.modifierFlags});
                }));
            ASSERT_TRUE(subscriptions.back());
        }
        source = keyboard.createEventSource();
    }

    // Types the keys (virtual key code, down) and waits until the monitor has seen `count`
    // events. False when a key has no place on the server's keyboard.
    bool type(std::initializer_list<std::pair<quint16, bool>> keys, size_t count)
    {
        for (const auto& [code, down] : keys) {
            if (!source->postKey(code, down, 0))
                return false;
        }
        // `count` is the total in `seen` since the test began, not the number for this call: a
        // test that types three Control taps passes 2, 4 and 6. The wait ends at `count` or more,
        // so a surplus event that has arrived shows up in the exact comparison afterwards.
        return waitFor([&] { return seen.size() >= count; }, 5000);
    }

    // Members are destroyed in reverse order, so the subscriptions end before the monitor does,
    // and the key source goes before the keyboard that made it.
    VirtualMainQueue queue;
    X11KeyMonitor monitor;
    XTestKeyboard keyboard;
    std::unique_ptr<SyntheticKeySource> source;
    std::vector<KeyMonitorSubscription> subscriptions;
    std::vector<Seen> seen;
};

struct ModifierCase {
    const char* name;
    quint16 keyCode;
    quint64 flag;
};

class X11KeyMonitorModifiers : public X11KeyMonitorDesktop, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(X11KeyMonitorModifiers, aTapIsAChangeToTheKeysFlagAndBack)
{
    const auto& c = GetParam();
    ASSERT_TRUE(type({{c.keyCode, true}, {c.keyCode, false}}, 2)) << "key missing from the server's keyboard";
    EXPECT_EQ(seen, (std::vector<Seen>{{KeyEventKind::flagsChanged, c.keyCode, c.flag},
                                       {KeyEventKind::flagsChanged, c.keyCode, 0}}));
}

// The lambda's result becomes part of the test's name, so each `name` has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, X11KeyMonitorModifiers,
                         ::testing::Values(ModifierCase{"leftControl", KeyCode::control, ModifierFlag::control},
                                           ModifierCase{"rightControl", KeyCode::rightControl, ModifierFlag::control},
                                           ModifierCase{"leftShift", KeyCode::shift, ModifierFlag::shift},
                                           ModifierCase{"rightShift", KeyCode::rightShift, ModifierFlag::shift},
                                           ModifierCase{"leftAlt", KeyCode::option, ModifierFlag::option},
                                           ModifierCase{"rightAlt", KeyCode::rightOption, ModifierFlag::option},
                                           ModifierCase{"leftSuper", KeyCode::command, ModifierFlag::command},
                                           ModifierCase{"rightSuper", KeyCode::rightCommand, ModifierFlag::command}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11KeyMonitorDesktop, flagsSayWhatElseIsHeld)
{
    ASSERT_TRUE(
        type({{KeyCode::shift, true}, {KeyCode::control, true}, {KeyCode::control, false}, {KeyCode::shift, false}}, 4));
    // The flags describe the state after the change, not before it: releasing Control while Shift
    // is held reports Control's key code with only the shift flag.
    const quint64 shift = ModifierFlag::shift, ctrl = ModifierFlag::control;
    EXPECT_EQ(seen, (std::vector<Seen>{{KeyEventKind::flagsChanged, KeyCode::shift, shift},
                                       {KeyEventKind::flagsChanged, KeyCode::control, shift | ctrl},
                                       {KeyEventKind::flagsChanged, KeyCode::control, shift},
                                       {KeyEventKind::flagsChanged, KeyCode::shift, 0}}));
}

TEST_F(X11KeyMonitorDesktop, capsLockIsAFlagOfItsOwnFollowingTheLock)
{
    ASSERT_TRUE(type({{KeyCode::capsLock, true},
                      {KeyCode::capsLock, false},
                      {KeyCode::control, true},
                      {KeyCode::control, false},
                      {KeyCode::capsLock, true},
                      {KeyCode::capsLock, false}},
                     6));
    // The flag follows the lock, not the key: the first release still carries caps because the
    // lock stays on, and Control in between gets caps | ctrl. The second press and release also
    // switch the lock off, so that it is not left on for the tests that follow.
    const quint64 caps = ModifierFlag::capsLock, ctrl = ModifierFlag::control;
    EXPECT_EQ(seen, (std::vector<Seen>{{KeyEventKind::flagsChanged, KeyCode::capsLock, caps},
                                       {KeyEventKind::flagsChanged, KeyCode::capsLock, caps},
                                       {KeyEventKind::flagsChanged, KeyCode::control, caps | ctrl},
                                       {KeyEventKind::flagsChanged, KeyCode::control, caps},
                                       {KeyEventKind::flagsChanged, KeyCode::capsLock, caps}, // unlocks on release
                                       {KeyEventKind::flagsChanged, KeyCode::capsLock, 0}}));
}

TEST_F(X11KeyMonitorDesktop, plainKeysArriveAsKeyDownsWithTheHeldFlags)
{
    // Six key changes give four events, because the releases of C and V arrive neither as keyDown
    // nor as flagsChanged; waiting for six would run into the time limit.
    ASSERT_TRUE(type({{KeyCode::control, true},
                      {KeyCode::c, true},
                      {KeyCode::c, false},
                      {KeyCode::control, false},
                      {KeyCode::v, true},
                      {KeyCode::v, false}},
                     4));
    EXPECT_EQ(seen, (std::vector<Seen>{{KeyEventKind::flagsChanged, KeyCode::control, ModifierFlag::control},
                                       {KeyEventKind::keyDown, KeyCode::c, ModifierFlag::control},
                                       {KeyEventKind::flagsChanged, KeyCode::control, 0},
                                       {KeyEventKind::keyDown, KeyCode::v, 0}}));
}

TEST_F(X11KeyMonitorDesktop, aRemovedMonitorHearsNothing)
{
    subscriptions.clear();
    std::vector<Seen> other;
    // A second subscription shows when the tap has come through. Without it, an empty `seen` could
    // just mean that the events had not arrived yet.
    const KeyMonitorSubscription kept =
        monitor.addMonitor(KeyEventKind::flagsChanged, KeyMonitorScope::otherApplications, [&](const KeyEvent& e) {
            other.push_back({KeyEventKind::flagsChanged, e.keyCode, e.modifierFlags});
        });
    source->postKey(KeyCode::control, true, 0);
    source->postKey(KeyCode::control, false, 0);
    ASSERT_TRUE(waitFor([&] { return other.size() == 2; }));
    EXPECT_TRUE(seen.empty());
}

TEST_F(X11KeyMonitorDesktop, aDoubleTapOfControlCallsTheHandlerOnce)
{
    InMemoryUserDefaults defaults;
    FakeWakeNotifier wake;
    installKeyEventSource(&monitor);
    int calls = 0;
    {
        DoubleTapHotkeyMonitor doubleTap([&] { ++calls; }, 0.35);
        doubleTap.start();
        queue.advance(5.0);
        ASSERT_TRUE(type({{KeyCode::control, true}, {KeyCode::control, false}}, 2));
        // Only the virtual clock moves here: the taps are 0.2 apart, under the 0.35 threshold, and
        // make a double tap. The third comes 1.0 after the second, too late to pair with it, so
        // the count stays at 1.
        queue.advance(0.2);
        ASSERT_TRUE(type({{KeyCode::control, true}, {KeyCode::control, false}}, 4));
        EXPECT_EQ(calls, 1);
        queue.advance(1.0); // a lone third tap much later starts a new series
        ASSERT_TRUE(type({{KeyCode::control, true}, {KeyCode::control, false}}, 6));
        EXPECT_EQ(calls, 1);
    }
    installKeyEventSource(nullptr);
}

// What a user types with the keyboard and mouse, through xdotool.
bool xdotool(const QStringList& arguments) { return runTool("xdotool", arguments).has_value(); }

// Adds a running double-tap detector to the fixture, fed by the same monitor that fills `seen`.
// Control is the trigger unless a test changes the setting.
class X11DoubleTapDesktop : public X11KeyMonitorDesktop {
protected:
    void SetUp() override
    {
        X11KeyMonitorDesktop::SetUp();
        installKeyEventSource(&monitor);
        doubleTap.start();
        queue.advance(5.0);
    }
    void TearDown() override
    {
        doubleTap.stop();
        installKeyEventSource(nullptr);
    }

    // Types the sequence, then a tap of Shift as a marker: once the marker is seen, so is the
    // sequence.
    bool typeAndWait(const QStringList& sequence)
    {
        if (!xdotool(sequence) || !xdotool({"key", "shift"}))
            return false;
        return waitFor(
            [&] {
                // The press of Shift carries the shift flag; only its release, with no flag left,
                // matches.
                return !seen.empty() && seen.back() == Seen{KeyEventKind::flagsChanged, KeyCode::shift, 0};
            },
            5000);
    }

    InMemoryUserDefaults defaults;
    FakeWakeNotifier wake;
    int calls = 0;
    DoubleTapHotkeyMonitor doubleTap{[this] { ++calls; }, 0.35};
};

// Brisk Control shortcuts: every press of Control comes at the same moment of the logic's
// clock, well within the double-tap threshold, and still none of them is a tap.
TEST_F(X11DoubleTapDesktop, controlShortcutsTypedBrisklyAreNoDoubleTap)
{
    // In each sequence Control goes down twice and something else happens before it comes up. The
    // third uses a mouse click instead of a key: it adds nothing to `seen` but must still spoil
    // the tap.
    const QStringList sequences[] = {
        {"key", "--delay", "20", "ctrl+a", "ctrl+c"},
        {"key", "--delay", "20", "ctrl+Home", "ctrl+End"},
        {"keydown", "ctrl", "click", "1", "keyup", "ctrl", "keydown", "ctrl", "click", "1", "keyup", "ctrl"}};
    for (const QStringList& sequence : sequences) {
        ASSERT_TRUE(typeAndWait(sequence))
            << sequence.join(QChar(' ')).toStdString() << " " << ::testing::PrintToString(seen);
        EXPECT_EQ(calls, 0) << sequence.join(QChar(' ')).toStdString();
        queue.advance(1.0);
    }
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "ctrl", "ctrl"})); // and a real double tap still works
    ASSERT_TRUE(waitFor([&] { return calls == 1; }, 5000));
}

// A German layout on a server that started with the US one: the right Alt key becomes AltGr.
class GermanLayout {
public:
    GermanLayout() : display_(XOpenDisplay(nullptr))
    {
        // Looked up before the layout changes, while the key still carries Alt_R; under the German
        // layout the same key code has another keysym.
        rightAlt = XKeysymToKeycode(display_, XK_Alt_R);
        loaded = runTool("setxkbmap", {"-layout", "de"}).has_value() && waitFor([&] {
                     // A connection of its own reads the keyboard map afresh.
                     Display* fresh = XOpenDisplay(nullptr);
                     // `::KeyCode` is Xlib's key code type, not the platform's KeyCode. Group 0,
                     // level 0 is the key's meaning with no other modifier held.
                     const bool altGr =
                         fresh && XkbKeycodeToKeysym(fresh, ::KeyCode(rightAlt), 0, 0) == XK_ISO_Level3_Shift;
                     if (fresh)
                         XCloseDisplay(fresh);
                     return altGr;
                 });
    }
    // The server outlives the test, so the US layout is put back for the tests that follow.
    ~GermanLayout()
    {
        runTool("setxkbmap", {"-layout", "us"});
        XCloseDisplay(display_);
    }
    void press(bool down)
    {
        // Sends the X key code itself, so the same key is hit under either layout. The request
        // would wait in Xlib's buffer without the flush.
        XTestFakeKeyEvent(display_, rightAlt, down, CurrentTime);
        XFlush(display_);
    }

    int rightAlt = 0;
    bool loaded = false;

private:
    Display* display_;
};

TEST_F(X11DoubleTapDesktop, altGrIsTheRightOptionKey)
{
    GermanLayout layout;
    ASSERT_NE(layout.rightAlt, 0);
    ASSERT_TRUE(layout.loaded) << "setxkbmap -layout de did not make the right Alt key ISO_Level3_Shift";

    layout.press(true);
    layout.press(false);
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }, 5000));
    EXPECT_EQ(seen, (std::vector<Seen>{{KeyEventKind::flagsChanged, KeyCode::rightOption, ModifierFlag::option},
                                       {KeyEventKind::flagsChanged, KeyCode::rightOption, 0}}));

    // Held AltGr makes a double tap of Control a combination.
    layout.press(true);
    // Two taps with no move of the virtual clock between them would count as a double tap on their
    // own; here the held AltGr has to prevent it.
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "ctrl", "ctrl"}));
    layout.press(false);
    ASSERT_TRUE(typeAndWait({"key", "shift"}));
    EXPECT_EQ(calls, 0);

    // With Option as the trigger, a double tap of AltGr starts dictation.
    queue.advance(1.0);
    defaults.setObject(AppSettings::Keys::triggerKey, QStringLiteral("option"));
    // All four changes fall on one moment of the virtual clock, so the two taps are inside the
    // threshold; the advance of 1.0 above keeps them apart from the earlier presses of AltGr.
    for (bool down : {true, false, true, false})
        layout.press(down);
    EXPECT_TRUE(waitFor([&] { return calls == 1; }, 5000));
}

// The paste chord is Control+V here, and Control is the default trigger: the application's
// own chord must not reach the trigger as a tap, while the user's keys still do.
TEST(X11KeyMonitorEchoes, theApplicationsOwnKeysAreLeftOutAndTheUsersKeysStillArrive)
{
    VirtualMainQueue queue;
    // Shared by the monitor and the application's keyboard, which is how the monitor can tell that
    // keyboard's keys from the user's. Both are given its address, so it is declared before them
    // and outlives them.
    SyntheticKeyEchoes echoes;
    X11KeyMonitor monitor({}, &echoes);
    XTestKeyboard applicationKeyboard({}, &echoes);
    XTestKeyboard userKeyboard; // stands in for the physical keyboard: not announced
    ASSERT_TRUE(monitor.isActive() && applicationKeyboard.isUsable());
    std::vector<Seen> seen;
    std::vector<KeyMonitorSubscription> subscriptions;
    for (KeyEventKind kind : {KeyEventKind::flagsChanged, KeyEventKind::keyDown}) {
        subscriptions.push_back(
            monitor.addMonitor(kind, KeyMonitorScope::otherApplications, [&seen, kind](const KeyEvent& e) {
                seen.push_back({kind, e.keyCode, e.modifierFlags});
            }));
        ASSERT_TRUE(subscriptions.back());
    }
    {
        auto chord = applicationKeyboard.createEventSource();
        for (auto [code, down] :
             {std::pair{KeyCode::control, true}, {KeyCode::v, true}, {KeyCode::v, false}, {KeyCode::control, false}})
            ASSERT_TRUE(chord->postKey(code, down, 0));
    }
    // The two keyboards are two X connections, which the server serves in no set order: a
    // round trip on the application's makes sure its chord came first.
    EXPECT_EQ(applicationKeyboard.heldModifierFlags(), 0u);
    auto user = userKeyboard.createEventSource();
    for (auto [code, down] :
         {std::pair{KeyCode::control, true}, {KeyCode::control, false}, {KeyCode::shift, true}, {KeyCode::shift, false}})
        ASSERT_TRUE(user->postKey(code, down, 0));
    // The user's Shift comes last: once it is seen, everything sent before it has been read.
    ASSERT_TRUE(waitFor(
        [&] {
            return !seen.empty() && seen.back() == Seen{KeyEventKind::flagsChanged, KeyCode::shift, 0};
        },
        5000))
        << ::testing::PrintToString(seen);
    // A chord that slipped through would put a Control press, a V keyDown and a Control release in
    // front: seven events instead of four.
    EXPECT_EQ(seen, (std::vector<Seen>{{KeyEventKind::flagsChanged, KeyCode::control, ModifierFlag::control},
                                       {KeyEventKind::flagsChanged, KeyCode::control, 0},
                                       {KeyEventKind::flagsChanged, KeyCode::shift, ModifierFlag::shift},
                                       {KeyEventKind::flagsChanged, KeyCode::shift, 0}}));
}

// The objects can still be built and called when the display cannot be reached: the monitor
// refuses the subscription, the keyboard hands out no source and reports no held modifiers, and
// the trust check, which is given that keyboard, says no.
TEST(X11WithoutDisplay, everythingStaysInactive)
{
    X11KeyMonitor monitor(":9876");
    EXPECT_FALSE(monitor.isActive());
    EXPECT_FALSE(
        monitor.addMonitor(KeyEventKind::flagsChanged, KeyMonitorScope::otherApplications, [](const KeyEvent&) {}));
    XTestKeyboard keyboard(":9876");
    EXPECT_FALSE(keyboard.isUsable());
    EXPECT_EQ(keyboard.createEventSource(), nullptr);
    EXPECT_EQ(keyboard.heldModifierFlags(), 0u);
    X11AccessibilityTrust trust(keyboard);
    EXPECT_FALSE(trust.isProcessTrusted());
}

TEST(X11Trust, trustedWhereXTestWorksAndThenNoPrompt)
{
    XTestKeyboard keyboard;
    X11AccessibilityTrust trust(keyboard);
    EXPECT_TRUE(trust.isProcessTrusted());
    EXPECT_TRUE(trust.isProcessTrustedWithPrompt());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    trust.resetStoredGrant("com.morvane.quillpane"); // no grant is kept, nothing runs
    EXPECT_TRUE(trust.isProcessTrusted());
}

TEST(X11Trust, missingTrustShowsOneNonModalPrompt)
{
    XTestKeyboard keyboard(":9876");
    X11AccessibilityTrust trust(keyboard);
    EXPECT_FALSE(trust.isProcessTrustedWithPrompt());
    EXPECT_FALSE(trust.isProcessTrustedWithPrompt()); // raises the same dialog
    // Still one window after two requests, so the second call opened no other. As it is not modal,
    // it does not block input to the application's other windows.
    ASSERT_EQ(QApplication::topLevelWidgets().size(), 1);
    QWidget* prompt = QApplication::topLevelWidgets().first();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_FALSE(prompt->isModal());
}

} // namespace
