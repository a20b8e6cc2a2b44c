#include "input/PasteSimulator.h"

#include "doubles/RecordingKeyboardSynthesizer.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"
#include "platform/ShortcutModifier.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr quint16 modifierKey = desktopShortcutModifier.keyCode;
constexpr quint64 modifierFlag = desktopShortcutModifier.flag;

struct Fixture {
    RecordingKeyboardSynthesizer keyboard; // outlives the queue's pending steps
    VirtualMainQueue queue;

    void expectChordFrom(double start)
    {
        ASSERT_EQ(keyboard.events.size(), 4);
        const struct {
            quint16 key;
            bool down;
            quint64 flags;
        } expected[] = {
            {modifierKey, true, modifierFlag}, {KeyCode::v, true, modifierFlag},
            {KeyCode::v, false, modifierFlag}, {modifierKey, false, 0}};
        for (int i = 0; i < 4; ++i) {
            const auto& e = keyboard.events[i];
            EXPECT_EQ(e.keyCode, expected[i].key) << i;
            EXPECT_EQ(e.down, expected[i].down) << i;
            EXPECT_EQ(e.flags, expected[i].flags) << i;
            EXPECT_NEAR(e.time, start + 0.020 * i, 1e-9) << i;
            EXPECT_FALSE(e.releasedByCleanup) << i;
        }
    }
};

TEST(PasteSimulator, postsTheChordTwentyMillisecondsApartWithTheFirstEventAtOnce)
{
    Fixture f;
    f.queue.advance(3.0);
    PasteSimulator::pasteFromClipboard();
    ASSERT_EQ(f.keyboard.events.size(), 1); // synchronously inside the call
    f.queue.advance(1.0);
    f.expectChordFrom(3.0);
    EXPECT_TRUE(f.keyboard.pressedKeys().empty());
    EXPECT_EQ(f.keyboard.liveSources(), 0); // the source lives until the last step, no longer
}

TEST(PasteSimulator, noEventSourceMeansNothingAtAll)
{
    Fixture f;
    f.keyboard.sourcesAvailable = false;
    PasteSimulator::pasteFromClipboard();
    f.queue.advance(2.0);
    EXPECT_TRUE(f.keyboard.events.empty());
    EXPECT_EQ(f.queue.pendingCount(), 0);
}

TEST(PasteSimulator, anEventThatCannotBeMadeIsSkippedAndTheRestStillRun)
{
    Fixture f;
    f.keyboard.unmakeableKeyCodes = {KeyCode::v};
    PasteSimulator::pasteFromClipboard();
    f.queue.advance(1.0);
    ASSERT_EQ(f.keyboard.events.size(), 2);
    EXPECT_EQ(f.keyboard.events[0].keyCode, modifierKey);
    EXPECT_NEAR(f.keyboard.events[1].time, 0.060, 1e-9);
    EXPECT_FALSE(f.keyboard.events[1].down);
    EXPECT_TRUE(f.keyboard.pressedKeys().empty());
}

TEST(PasteSimulator, theKeysAreReleasedWhenTheSequenceIsDroppedHalfWay)
{
    RecordingKeyboardSynthesizer keyboard;
    {
        VirtualMainQueue queue;
        PasteSimulator::pasteFromClipboard();
        queue.advance(0.025);
        EXPECT_EQ(keyboard.pressedKeys(), (std::set<quint16>{modifierKey, KeyCode::v}));
    } // the pending steps go with the queue, and with them the source they held
    EXPECT_TRUE(keyboard.pressedKeys().empty());
    EXPECT_EQ(keyboard.liveSources(), 0);
    ASSERT_EQ(keyboard.events.size(), 4);
    EXPECT_TRUE(keyboard.events[2].releasedByCleanup);
    EXPECT_TRUE(keyboard.events[3].releasedByCleanup);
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
    PasteSimulator::pasteFromClipboard();
    EXPECT_TRUE(f.keyboard.events.empty());
    if (GetParam().releasedAfter >= 0) {
        f.queue.advance(GetParam().releasedAfter);
        f.keyboard.heldFlags = ModifierFlag::capsLock; // a lock is not a held key
    }
    f.queue.advance(3.0);
    f.expectChordFrom(GetParam().expectedStart);
}

INSTANTIATE_TEST_SUITE_P(Table, PasteSimulatorHeldModifiers,
                         ::testing::Values(HeldCase{"releasedAfterAQuarterSecond", 0.25, 0.26},
                                           HeldCase{"releasedJustBeforeTheLimit", 0.99, 1.0},
                                           HeldCase{"neverReleased", -1, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
