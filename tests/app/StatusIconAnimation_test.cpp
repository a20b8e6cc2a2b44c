// The status icon's animation on the virtual clock: which frame each tick shows.
#include "app/MenuBarIcon.h"
#include "app/StatusIconAnimation.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace {

// Drives a StatusIconAnimation through its callbacks: it reads `state` and `level` from here and
// hands each image back as an index in `shown`. `animation` is declared last, so it is destroyed
// before the members its callbacks use.
struct AnimationFixture {
    VirtualMainQueue queue;
    WidgetState state = WidgetState::idle();
    double level = 0;
    QList<int> shown; // frame indices, one per image change
    StatusIconAnimation animation{{
        [this] { return std::optional<WidgetState>(state); },
        [this] { return level; },
        [] { return true; },
        [this](const QImage& image) { shown << indexOf(image); },
    }};

    // Looks only among the frames of the current `state`, so `state` must be set before the tick
    // that draws. The cache key matches only images sharing a frame's data, not equal pixels; -100
    // marks an image from neither place and cannot pass for a frame index.
    int indexOf(const QImage& image) const
    {
        const QList<QImage>& frames =
            state.isListening() ? MenuBarIcon::listeningFrames() : MenuBarIcon::processingFrames();
        for (int i = 0; i < frames.size(); ++i)
            if (frames[i].cacheKey() == image.cacheKey())
                return i;
        return -100;
    }
    // Sets `state` before the update, so that the update and later ticks read the same state.
    void enter(const WidgetState& s)
    {
        state = s;
        animation.updateIconAnimation(s);
    }
    // The extra 1e-9 s carries the clock just past the last tick's due time, so that rounding in
    // the product cannot leave that tick out.
    void ticks(int n) { queue.advance(n * StatusIconAnimation::tickInterval + 1e-9); }
};

struct LevelCase {
    double level;
    int frame;
};

class ListeningFrameTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ListeningFrameTest, FollowsTheVoiceLevel)
{
    AnimationFixture f;
    f.enter(WidgetState::listening());
    f.level = GetParam().level;
    f.ticks(1);
    EXPECT_EQ(f.shown, QList<int>{GetParam().frame});
    EXPECT_EQ(StatusIconAnimation::listeningFrameIndex(GetParam().level), GetParam().frame);
}

// The cases fit level / 0.35 * 11, rounded: 0.175 gives 5.5, so 6, and 0.35 or more stays at 11.
// Up to 0.03 the icon rests at 0, although 0.94 would round to 1.
INSTANTIATE_TEST_SUITE_P(Levels, ListeningFrameTest,
                         ::testing::Values(LevelCase{0, 0}, LevelCase{0.03, 0}, LevelCase{0.0301, 1}, LevelCase{0.175, 6},
                                           LevelCase{0.35, 11}, LevelCase{1, 11}));

TEST(StatusIconAnimationTest, ProcessingPulsesWithAPeriodOfOnePointOneSeconds)
{
    // The values fit 5.5 * (1 + sin(2π * t / 1.1)): the peak, 11, comes at a quarter period and 0
    // at three quarters.
    EXPECT_EQ(StatusIconAnimation::processingFrameIndex(1.0 / 30), 7); // 6.54
    EXPECT_EQ(StatusIconAnimation::processingFrameIndex(0.275), 11);
    EXPECT_EQ(StatusIconAnimation::processingFrameIndex(0.825), 0);

    AnimationFixture f;
    f.enter(WidgetState::processing());
    f.ticks(1);
    EXPECT_EQ(f.shown, QList<int>{7});
    EXPECT_NEAR(f.animation.iconPhase(), 1.0 / 30, 1e-12);
    f.ticks(32); // t = 1.1 s: one period later the pulse is back where it started
    EXPECT_EQ(f.shown.first(), 7);
    EXPECT_TRUE(f.shown.contains(11));
    EXPECT_TRUE(f.shown.contains(0));
    EXPECT_EQ(f.animation.lastIconFrameIndex(), StatusIconAnimation::processingFrameIndex(33.0 / 30));
}

TEST(StatusIconAnimationTest, ListeningToProcessingKeepsTheTimerAndListeningDoesNotAdvanceThePhase)
{
    AnimationFixture f;
    f.enter(WidgetState::listening());
    f.level = 0.35;
    f.ticks(20);
    EXPECT_EQ(f.animation.iconPhase(), 0);
    f.enter(WidgetState::processing());
    EXPECT_TRUE(f.animation.isRunning());
    f.ticks(1);
    EXPECT_NEAR(f.animation.iconPhase(), 1.0 / 30, 1e-12);
    // Twenty listening ticks at one level add a single 11, and 7 is the pulse's frame at 1/30 s.
    EXPECT_EQ(f.shown, (QList<int>{11, 7}));
}

TEST(StatusIconAnimationTest, AnUnchangedFrameIsNotSetAgain)
{
    AnimationFixture f;
    f.enter(WidgetState::listening());
    f.level = 0.175;
    f.ticks(30);
    f.level = 0.25;
    f.ticks(30);
    EXPECT_EQ(f.shown, (QList<int>{6, 8}));
}

TEST(StatusIconAnimationTest, AResultStopsTheTimerAndTheNextSessionStartsWithPhaseZero)
{
    AnimationFixture f;
    f.enter(WidgetState::processing());
    f.ticks(10);
    f.enter(WidgetState::result("text", false));
    EXPECT_FALSE(f.animation.isRunning());
    // With -1 no frame counts as already shown.
    EXPECT_EQ(f.animation.lastIconFrameIndex(), -1);
    const int changes = f.shown.size();
    f.ticks(30);
    EXPECT_EQ(f.shown.size(), changes);

    f.enter(WidgetState::processing());
    EXPECT_EQ(f.animation.iconPhase(), 0);
    f.ticks(1);
    // Had the phase run on from 10 ticks, this one would stand at 11/30 s and show 10 instead of
    // 7.
    EXPECT_EQ(f.shown.last(), 7);
}

TEST(StatusIconAnimationTest, ATickInAnotherStateStopsTheAnimation)
{
    AnimationFixture f;
    f.enter(WidgetState::listening());
    // Only the tick itself can notice this change, and it must stop before it hands over an image.
    f.state = WidgetState::idle(); // changed without an update yet
    f.ticks(1);
    EXPECT_FALSE(f.animation.isRunning());
    EXPECT_TRUE(f.shown.isEmpty());
}

} // namespace
