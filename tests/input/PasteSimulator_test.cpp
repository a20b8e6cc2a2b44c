/*
 * Checks which key events PasteSimulator::pasteFromClipboard sends, when it sends them and what it
 * does to the selection. A call may first wait for the focused window to ask for the pasteboard,
 * for held modifiers to be released or for the selection to be read; then it hands over the whole
 * chord and reports through the callback. The fixture's doubles replace the keyboard, the main
 * queue and both pasteboards, and are reached without being passed in. Time is virtual: nothing
 * that waits moves on until a test advances the queue, so start times can be checked exactly.
 */
#include "input/PasteSimulator.h"

#include "doubles/InMemoryPasteboard.h"
#include "doubles/RecordingKeyboardSynthesizer.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace platform;

namespace {

constexpr quint64 ctrl = ModifierFlag::control, shift = ModifierFlag::shift;

// One key event in the order sent. The flags are the modifiers in force once the event has
// happened: pressing Control already carries ctrl, and releasing it carries 0.
struct Expected {
    quint16 key;
    bool down;
    quint64 flags;
};

struct Fixture {
    RecordingKeyboardSynthesizer keyboard; // outlives the queue's pending steps
    VirtualMainQueue queue;
    InMemoryPasteboard pasteboard;
    InMemoryPasteboard selection{InMemoryPasteboard::Role::selection};
    // One entry for each run of the callback, so its size also shows that the callback ran exactly
    // once.
    std::vector<double> sentAt;

    void paste()
    {
        PasteSimulator::pasteFromClipboard([this] { sentAt.push_back(queue.now()); });
    }

    // The events, 20 ms apart from `start`, all handed over at `start`.
    void expectChord(const std::vector<Expected>& expected, double start)
    {
        // A failed ASSERT leaves only this helper, which is enough to keep the loop from indexing
        // past the recorded events; the calling test goes on.
        ASSERT_EQ(keyboard.events.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& e = keyboard.events[qsizetype(i)];
            EXPECT_EQ(e.keyCode, expected[i].key) << i;
            EXPECT_EQ(e.down, expected[i].down) << i;
            EXPECT_EQ(e.flags, expected[i].flags) << i;
            // The moment an event is due and the moment it was handed over are separate. A
            // Control+V started at 3.0 is due at 3.00, 3.02, 3.04 and 3.06, yet all four events
            // are handed over at 3.0.
            EXPECT_NEAR(e.time, start + 0.020 * double(i), 1e-9) << i;
            EXPECT_NEAR(e.handedOverAt, start, 1e-9) << i;
            EXPECT_FALSE(e.releasedByCleanup) << i;
        }
    }
};

const std::vector<Expected> controlV{
    {KeyCode::control, true, ctrl}, {KeyCode::v, true, ctrl}, {KeyCode::v, false, ctrl}, {KeyCode::control, false, 0}};

TEST(PasteSimulator, handsTheWholeChordOverAtOnceTwentyMillisecondsApart)
{
    Fixture f;
    // Starting away from zero tells times counted from the call apart from times counted from the
    // clock's origin.
    f.queue.advance(3.0);
    f.paste();
    // Nothing of the chord is left to this process: a kill now leaves no key held.
    EXPECT_EQ(f.queue.pendingCount(), 0);
    f.expectChord(controlV, 3.0);
    EXPECT_TRUE(f.keyboard.pressedKeys().empty());
    // The event source is already let go here, although the last event is due 60 ms later.
    EXPECT_EQ(f.keyboard.liveSources(), 0);
    EXPECT_EQ(f.sentAt, (std::vector<double>{3.0}));
}

TEST(PasteSimulator, noEventSourceMeansNothingAtAllButSentIsStillCalled)
{
    Fixture f;
    f.keyboard.sourcesAvailable = false;
    f.paste();
    // Checked before the queue moves: the callback runs within the call itself, so a caller
    // waiting for it is not left hanging when no keys can be sent.
    EXPECT_EQ(f.sentAt, (std::vector<double>{0.0}));
    f.queue.advance(2.0);
    EXPECT_TRUE(f.keyboard.events.empty());
    EXPECT_EQ(f.queue.pendingCount(), 0);
}

TEST(PasteSimulator, anEventThatCannotBeMadeIsSkippedAndTheRestKeepTheirMoments)
{
    Fixture f;
    f.keyboard.unmakeableKeyCodes = {KeyCode::v};
    f.paste();
    ASSERT_EQ(f.keyboard.events.size(), 2);
    EXPECT_EQ(f.keyboard.events[0].keyCode, KeyCode::control);
    // This is the release of Control. The two V events at 0.020 and 0.040 are missing, but the
    // release keeps its place at 3 × 20 ms instead of moving up, and it must still go out or
    // Control would stay pressed.
    EXPECT_NEAR(f.keyboard.events[1].time, 0.060, 1e-9);
    EXPECT_FALSE(f.keyboard.events[1].down);
    EXPECT_TRUE(f.keyboard.pressedKeys().empty());
}

struct ChordCase {
    const char* name;
    // Lists the modifiers in the order they are pressed, then the key, then whether the window
    // pastes from the selection instead of the clipboard.
    PasteChord focusedWindow;
    std::vector<Expected> expected;
};

class PasteSimulatorChords : public ::testing::TestWithParam<ChordCase> {};

TEST_P(PasteSimulatorChords, sendsTheFocusedWindowsChord)
{
    Fixture f;
    f.keyboard.focusedWindowChord = GetParam().focusedWindow;
    f.paste();
    f.queue.runUntilIdle(); // a selection-pasting window waits for the pasteboards' reads
    // The start stays 0.0 for the selection-pasting window too, since the reads finish here
    // without the virtual clock moving.
    f.expectChord(GetParam().expected, 0.0);
}

// Modifiers go down in the listed order and come up in reverse, so the flags grow and shrink one
// at a time: for Control+Shift+V they run ctrl, ctrl | shift through both V events, ctrl, 0.
INSTANTIATE_TEST_SUITE_P(Table, PasteSimulatorChords,
                         ::testing::Values(ChordCase{"controlV", {{KeyCode::control}, KeyCode::v, false}, controlV},
                                           ChordCase{"controlShiftV",
                                                     {{KeyCode::control, KeyCode::shift}, KeyCode::v, false},
                                                     {{KeyCode::control, true, ctrl},
                                                      {KeyCode::shift, true, ctrl | shift},
                                                      {KeyCode::v, true, ctrl | shift},
                                                      {KeyCode::v, false, ctrl | shift},
                                                      {KeyCode::shift, false, ctrl},
                                                      {KeyCode::control, false, 0}}},
                                           ChordCase{"shiftInsert",
                                                     {{KeyCode::shift}, KeyCode::insert, true},
                                                     {{KeyCode::shift, true, shift},
                                                      {KeyCode::insert, true, shift},
                                                      {KeyCode::insert, false, shift},
                                                      {KeyCode::shift, false, 0}}}),
                         [](const auto& info) { return std::string(info.param.name); });

PasteboardItem textItem(const QByteArray& text)
{
    PasteboardItem item;
    item.setData(Pasteboard::plainTextType(), text);
    return item;
}

TEST(PasteSimulatorSelection, aSelectionPastingWindowGetsThePasteboardOnTheSelectionAndTheSelectionComesBack)
{
    Fixture f;
    f.keyboard.focusedWindowChord = {{KeyCode::shift}, KeyCode::insert, true};
    f.selection.changeByAnotherProgram({textItem("the user's selection")});
    f.pasteboard.changeByAnotherProgram({textItem("transcript")});
    // The chord goes at 1.0, so the selection is due back at 2.5. The steps below look at 2.49,
    // when it is still lent, and at 2.5.
    f.queue.advance(1.0);
    f.paste();
    f.queue.runUntilIdle(); // both pasteboards read
    // Running until idle does not jump ahead to the delayed give-back, so the transcript is still
    // on the selection.
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("transcript")});
    f.queue.advance(1.49);
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("transcript")});
    f.queue.advance(0.01); // 1.5 s after the chord
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("the user's selection")});
}

TEST(PasteSimulatorSelection, aNewSelectionMeanwhileIsKept)
{
    Fixture f;
    f.keyboard.focusedWindowChord = {{KeyCode::shift}, KeyCode::insert, true};
    f.selection.changeByAnotherProgram({textItem("old")});
    f.pasteboard.changeByAnotherProgram({textItem("transcript")});
    f.paste();
    f.queue.advance(0.5);
    f.selection.changeByAnotherProgram({textItem("selected meanwhile")});
    // Moves to 2.5, past the give-back due at 1.5, which must find the selection changed and leave
    // it alone.
    f.queue.advance(2.0);
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("selected meanwhile")});
}

TEST(PasteSimulatorSelection, aSelectionOwnerThatNeverAnswersHoldsTheChordOnlyUntilTheReadLimit)
{
    Fixture f;
    f.keyboard.focusedWindowChord = {{KeyCode::shift}, KeyCode::insert, true};
    f.selection.changeByAnotherProgram({textItem("unreadable")});
    f.selection.ownerAnswers = false;
    f.pasteboard.changeByAnotherProgram({textItem("transcript")});
    f.paste();
    // One hundredth of a second before the limit the chord is still held back; at the limit it
    // goes without the owner's answer, and the transcript is lent all the same.
    f.queue.advance(PasteSimulator::selectionReadLimit - 0.01);
    EXPECT_TRUE(f.sentAt.empty());
    f.queue.advance(0.01);
    ASSERT_EQ(f.sentAt.size(), 1u);
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("transcript")});
}

TEST(PasteSimulatorSelection, quitGivesTheLentSelectionBackAtOnce)
{
    Fixture f;
    f.keyboard.focusedWindowChord = {{KeyCode::shift}, KeyCode::insert, true};
    f.selection.changeByAnotherProgram({textItem("the user's selection")});
    f.pasteboard.changeByAnotherProgram({textItem("transcript")});
    f.paste();
    // The chord is over by now, but the give-back at 1.5 s is still pending.
    f.queue.advance(0.2);
    PasteSimulator::returnLentSelectionNow();
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("the user's selection")});
    // Taken after the early return: the count must not move again, so the pending give-back may
    // not write the selection a second time.
    const qint64 count = f.selection.changeCount();
    f.queue.advance(5.0);
    EXPECT_EQ(f.selection.changeCount(), count);
}

TEST(PasteSimulatorSelection, otherWindowsLeaveTheSelectionAlone)
{
    Fixture f;
    f.keyboard.focusedWindowChord = {{KeyCode::control, KeyCode::shift}, KeyCode::v, false};
    f.selection.changeByAnotherProgram({textItem("old")});
    // Compares the change count, not the contents, because lending the selection and putting the
    // same item back would leave equal contents.
    const qint64 before = f.selection.changeCount();
    f.pasteboard.changeByAnotherProgram({textItem("transcript")});
    f.paste();
    f.queue.advance(2.0);
    EXPECT_EQ(f.selection.changeCount(), before);
}

const std::vector<Expected> controlShiftV{{KeyCode::control, true, ctrl},   {KeyCode::shift, true, ctrl | shift},
                                          {KeyCode::v, true, ctrl | shift}, {KeyCode::v, false, ctrl | shift},
                                          {KeyCode::shift, false, ctrl},    {KeyCode::control, false, 0}};

struct HeldCase {
    const char* name;
    quint64 held;
    PasteChord focusedWindow;
    double releasedAfter;                // seconds after the call; negative: never
    // Counted from the call, which these tests make at virtual time 0.
    std::optional<double> expectedStart; // none: nothing is sent
    std::vector<Expected> expected;
};

// Without this, GoogleTest would describe the parameter by its raw bytes, as the struct has no
// stream operator.
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class PasteSimulatorHeldModifiers : public ::testing::TestWithParam<HeldCase> {};

// A stray modifier would turn the chord into another shortcut (Shift: Control+V becomes
// Control+Shift+V, which pastes nothing in most programs): the chord waits for its release at
// most one second and is given up if it never comes.
TEST_P(PasteSimulatorHeldModifiers, waitsForHeldModifiersAtMostOneSecondAndNeverSendsAChangedChord)
{
    const HeldCase& c = GetParam();
    Fixture f;
    f.keyboard.focusedWindowChord = c.focusedWindow;
    f.keyboard.heldFlags = c.held;
    std::vector<PasteSimulator::PasteResult> results;
    PasteSimulator::pasteFromClipboard([&](PasteSimulator::PasteResult r) {
        results.push_back(r);
        f.sentAt.push_back(f.queue.now());
    });
    EXPECT_TRUE(f.keyboard.events.empty());
    if (c.releasedAfter >= 0) {
        f.queue.advance(c.releasedAfter);
        // The flags do not drop to 0 here, so waiting for an empty set of flags would never end;
        // locks have to be left out of the comparison.
        f.keyboard.heldFlags = ModifierFlag::capsLock; // a lock is not a held key
    }
    // Goes well past the one-second limit in each case, so that a late chord or a second callback
    // would show up below.
    f.queue.advance(3.0);
    ASSERT_EQ(results.size(), 1u);
    if (c.expectedStart) {
        EXPECT_EQ(results[0], PasteSimulator::PasteResult::chordSent);
        f.expectChord(c.expected, *c.expectedStart);
        EXPECT_NEAR(f.sentAt[0], *c.expectedStart, 1e-9);
    } else {
        EXPECT_EQ(results[0], PasteSimulator::PasteResult::modifiersStillHeld);
        EXPECT_TRUE(f.keyboard.events.empty());
        // The callback reports a chord that was given up as well, at the moment the wait ends.
        EXPECT_NEAR(f.sentAt[0], PasteSimulator::heldModifierWaitLimit, 1e-9);
    }
    EXPECT_EQ(f.keyboard.liveSources(), 0);
    EXPECT_EQ(f.queue.pendingCount(), 0);
}

const PasteChord controlVChord{{KeyCode::control}, KeyCode::v, false};
const PasteChord controlShiftVChord{{KeyCode::control, KeyCode::shift}, KeyCode::v, false};

// The keyboard is looked at every 20 ms. A release at 0.25 falls between the looks at 0.24 and
// 0.26, so the chord starts at 0.26; one at 0.99 is still seen by the last look at 1.0. Modifiers
// belonging to the chord are waited for too, but at the limit they no longer stop it, hence the
// start at 1.0 in the last two cases.
INSTANTIATE_TEST_SUITE_P(
    Table, PasteSimulatorHeldModifiers,
    ::testing::Values(
        HeldCase{"releasedAfterAQuarterSecond", shift | ctrl, controlVChord, 0.25, 0.26, controlV},
        HeldCase{"releasedJustBeforeTheLimit", shift, controlVChord, 0.99, 1.0, controlV},
        HeldCase{"shiftNeverReleasedIntoControlV", shift, controlVChord, -1, std::nullopt, {}},
        HeldCase{"optionNeverReleasedIntoControlShiftV", ModifierFlag::option, controlShiftVChord, -1, std::nullopt, {}},
        // held keys the chord presses anyway leave it as it is
        HeldCase{"controlNeverReleasedIntoControlV", ctrl, controlVChord, -1, 1.0, controlV},
        HeldCase{"shiftNeverReleasedIntoControlShiftV", shift, controlShiftVChord, -1, 1.0, controlShiftV}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the desktop tells when the focused window's program asks for the pasteboard, the chord
// waits for that, at most pasteboardRequestWaitLimit.
struct RequestCase {
    const char* name;
    double asksAfter; // negative: never
    // Counted from the call, which the test makes at 2.0.
    double expectedStart;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class PasteSimulatorPasteboardRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(PasteSimulatorPasteboardRequests, theChordGoesOnceTheFocusedWindowAskedOrAtTheLimit)
{
    const RequestCase& c = GetParam();
    Fixture f;
    f.keyboard.watchesPasteboardRequests = true;
    f.queue.advance(2.0);
    f.paste();
    EXPECT_TRUE(f.keyboard.events.empty());
    // The watch for the window's request lasts only as long as the wait: one while the chord is
    // held back, none once it has gone.
    EXPECT_EQ(f.keyboard.liveWatches(), 1);
    if (c.asksAfter >= 0) {
        f.queue.advance(c.asksAfter);
        f.keyboard.focusedWindowAsksForPasteboard();
    }
    f.queue.advance(1.0);
    f.expectChord(controlV, 2.0 + c.expectedStart);
    EXPECT_EQ(f.sentAt, (std::vector<double>{2.0 + c.expectedStart}));
    EXPECT_EQ(f.keyboard.liveWatches(), 0);
    EXPECT_EQ(f.queue.pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PasteSimulatorPasteboardRequests,
                         ::testing::Values(RequestCase{"asksAtOnce", 0.0, 0.0}, RequestCase{"asksAfter3ms", 0.003, 0.003},
                                           RequestCase{"asksAfter30ms", 0.030, 0.030},
                                           RequestCase{"asksJustBeforeTheLimit", 0.049, 0.049},
                                           RequestCase{"neverAsks", -1, 0.050}, RequestCase{"asksTooLate", 0.2, 0.050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasteSimulatorPasteboardRequests, aRequestWhileTheUserHoldsShiftStillWaitsForTheRelease)
{
    Fixture f;
    f.keyboard.watchesPasteboardRequests = true;
    f.keyboard.heldFlags = shift;
    f.paste();
    f.queue.advance(0.01);
    f.keyboard.focusedWindowAsksForPasteboard();
    f.queue.advance(0.2);
    EXPECT_TRUE(f.keyboard.events.empty());
    f.keyboard.heldFlags = 0;
    f.queue.advance(0.02);
    // The looks count from the request at 0.01. The one at 0.21 ran before Shift was released, so
    // the next, at 0.23, sends the chord.
    f.expectChord(controlV, 0.23); // the next look at the keyboard after the release
}

TEST(PasteSimulatorPasteboardRequests, aRequestAfterTheChordChangesNothing)
{
    Fixture f;
    f.keyboard.watchesPasteboardRequests = true;
    f.paste();
    f.queue.advance(0.1);
    ASSERT_EQ(f.sentAt.size(), 1u);
    // The chord already went at the 50 ms limit. A second one would make eight events and two
    // callbacks.
    f.keyboard.focusedWindowAsksForPasteboard();
    f.queue.advance(1.0);
    EXPECT_EQ(f.sentAt.size(), 1u);
    EXPECT_EQ(f.keyboard.events.size(), 4);
}

} // namespace
