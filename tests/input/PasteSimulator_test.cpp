#include "input/PasteSimulator.h"

#include "doubles/InMemoryPasteboard.h"
#include "doubles/RecordingKeyboardSynthesizer.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

constexpr quint64 ctrl = ModifierFlag::control, shift = ModifierFlag::shift;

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
    std::vector<double> sentAt;

    void paste()
    {
        PasteSimulator::pasteFromClipboard([this] { sentAt.push_back(queue.now()); });
    }

    // The events, 20 ms apart from `start`, all handed over at `start`.
    void expectChord(const std::vector<Expected>& expected, double start)
    {
        ASSERT_EQ(keyboard.events.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& e = keyboard.events[qsizetype(i)];
            EXPECT_EQ(e.keyCode, expected[i].key) << i;
            EXPECT_EQ(e.down, expected[i].down) << i;
            EXPECT_EQ(e.flags, expected[i].flags) << i;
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
    f.queue.advance(3.0);
    f.paste();
    // Nothing of the chord is left to this process: a kill now leaves no key held.
    EXPECT_EQ(f.queue.pendingCount(), 0);
    f.expectChord(controlV, 3.0);
    EXPECT_TRUE(f.keyboard.pressedKeys().empty());
    EXPECT_EQ(f.keyboard.liveSources(), 0);
    EXPECT_EQ(f.sentAt, (std::vector<double>{3.0}));
}

TEST(PasteSimulator, noEventSourceMeansNothingAtAllButSentIsStillCalled)
{
    Fixture f;
    f.keyboard.sourcesAvailable = false;
    f.paste();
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
    EXPECT_NEAR(f.keyboard.events[1].time, 0.060, 1e-9);
    EXPECT_FALSE(f.keyboard.events[1].down);
    EXPECT_TRUE(f.keyboard.pressedKeys().empty());
}

struct ChordCase {
    const char* name;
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
    f.expectChord(GetParam().expected, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasteSimulatorChords,
    ::testing::Values(
        ChordCase{"controlV", {{KeyCode::control}, KeyCode::v, false}, controlV},
        ChordCase{"controlShiftV",
                  {{KeyCode::control, KeyCode::shift}, KeyCode::v, false},
                  {{KeyCode::control, true, ctrl}, {KeyCode::shift, true, ctrl | shift}, {KeyCode::v, true, ctrl | shift},
                   {KeyCode::v, false, ctrl | shift}, {KeyCode::shift, false, ctrl}, {KeyCode::control, false, 0}}},
        ChordCase{"shiftInsert",
                  {{KeyCode::shift}, KeyCode::insert, true},
                  {{KeyCode::shift, true, shift}, {KeyCode::insert, true, shift}, {KeyCode::insert, false, shift},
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
    f.queue.advance(1.0);
    f.paste();
    f.queue.runUntilIdle(); // both pasteboards read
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
    f.queue.advance(0.2);
    PasteSimulator::returnLentSelectionNow();
    EXPECT_EQ(f.selection.items(), QList<PasteboardItem>{textItem("the user's selection")});
    const qint64 count = f.selection.changeCount();
    f.queue.advance(5.0);
    EXPECT_EQ(f.selection.changeCount(), count);
}

TEST(PasteSimulatorSelection, otherWindowsLeaveTheSelectionAlone)
{
    Fixture f;
    f.keyboard.focusedWindowChord = {{KeyCode::control, KeyCode::shift}, KeyCode::v, false};
    f.selection.changeByAnotherProgram({textItem("old")});
    const qint64 before = f.selection.changeCount();
    f.pasteboard.changeByAnotherProgram({textItem("transcript")});
    f.paste();
    f.queue.advance(2.0);
    EXPECT_EQ(f.selection.changeCount(), before);
}

struct HeldCase {
    const char* name;
    double releasedAfter; // seconds after the call; negative: never
    double expectedStart;
};

class PasteSimulatorHeldModifiers : public ::testing::TestWithParam<HeldCase> {};

TEST_P(PasteSimulatorHeldModifiers, waitsForHeldModifiersAtMostOneSecond)
{
    Fixture f;
    f.keyboard.heldFlags = ModifierFlag::shift | ModifierFlag::control;
    f.paste();
    EXPECT_TRUE(f.keyboard.events.empty());
    EXPECT_TRUE(f.sentAt.empty());
    if (GetParam().releasedAfter >= 0) {
        f.queue.advance(GetParam().releasedAfter);
        f.keyboard.heldFlags = ModifierFlag::capsLock; // a lock is not a held key
    }
    f.queue.advance(3.0);
    f.expectChord(controlV, GetParam().expectedStart);
    ASSERT_EQ(f.sentAt.size(), 1u);
    EXPECT_NEAR(f.sentAt[0], GetParam().expectedStart, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, PasteSimulatorHeldModifiers,
                         ::testing::Values(HeldCase{"releasedAfterAQuarterSecond", 0.25, 0.26},
                                           HeldCase{"releasedJustBeforeTheLimit", 0.99, 1.0},
                                           HeldCase{"neverReleased", -1, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
