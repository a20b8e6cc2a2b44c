// The timing curves every view animates with, on the virtual clock.
#include "doubles/VirtualMainQueue.h"
#include "ui/Motion.h"

#include <gtest/gtest.h>

using motion::Curve;

// Checks the curves by asking for their progress at chosen seconds, and the classes that run on
// them by advancing a virtual queue by hand, so no test waits in real time. Each of those tests
// creates its queue before the object that animates.
TEST(Motion, SpringsSettleOnTheirTargetAndOvershootOnlyWhenUnderdamped)
{
    struct Case {
        double response, damping;
        bool overshoots;
    };
    const Case cases[] = {{0.42, 0.88, true}, {0.35, 0.78, true}, {0.2, 0.4, true}, {0.3, 1.0, false}};
    for (const Case& c : cases) {
        const Curve spring = Curve::spring(c.response, c.damping);
        double peak = 0;
        for (double t = 0; t <= spring.duration(); t += 0.001)
            peak = std::max(peak, spring.progress(t));
        // The margin has to be small: a standard spring with a damping ratio of 0.88 passes its
        // target by only about 0.003.
        EXPECT_EQ(peak > 1.0005, c.overshoots) << c.response << "/" << c.damping << " peak " << peak;
        // Just before the end the spring may be at most 0.002 off, so landing on exactly 1 makes
        // no visible jump.
        EXPECT_NEAR(spring.progress(spring.duration() * 0.999), 1.0, 0.002);
        EXPECT_DOUBLE_EQ(spring.progress(spring.duration()), 1.0);
    }
    // A quicker response gets there sooner.
    EXPECT_GT(Curve::spring(0.2, 0.88).progress(0.1), Curve::spring(0.42, 0.88).progress(0.1));
}

TEST(Motion, EaseCurvesKeepTheirShapeAndLength)
{
    EXPECT_GT(Curve::easeOut(0.12).progress(0.06), 0.6);
    EXPECT_LT(Curve::easeIn(0.12).progress(0.06), 0.4);
    EXPECT_NEAR(Curve::easeInOut(1.1).progress(0.55), 0.5, 0.01);
    EXPECT_DOUBLE_EQ(Curve::easeOut(0.22).progress(0.22), 1.0);
    EXPECT_DOUBLE_EQ(Curve::easeOut(0.22).duration(), 0.22);
}

TEST(Motion, RetargetingStartsFromWhereTheValueIs)
{
    VirtualMainQueue queue;
    motion::AnimatedValue value(0);
    value.animateTo(1, Curve::linear(1));
    queue.advance(0.5);
    EXPECT_NEAR(value.value(), 0.5, 1e-9);
    value.animateTo(0, Curve::linear(1));
    EXPECT_NEAR(value.value(), 0.5, 1e-9);
    queue.advance(0.5);
    // Halfway from 0.5 to 0 over a fresh second. Starting again from 1 would give 0.5 here.
    EXPECT_NEAR(value.value(), 0.25, 1e-9);
    queue.advance(1);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_EQ(value.value(), 0);
}

TEST(Motion, OscillationSwellsAndShrinksOnceEveryTwoHalfCycles)
{
    VirtualMainQueue queue;
    motion::Oscillation pulse(0.95, 1.05, Curve::easeInOut(1.1));
    EXPECT_EQ(pulse.value(), 0.95);
    pulse.start();
    queue.advance(1.1);
    EXPECT_NEAR(pulse.value(), 1.05, 1e-6);
    queue.advance(1.1);
    EXPECT_NEAR(pulse.value(), 0.95, 1e-6);
    // 2.75 seconds in all, the middle of the third half cycle, where the symmetric curve passes
    // the midpoint of 0.95 and 1.05.
    queue.advance(0.55);
    EXPECT_NEAR(pulse.value(), 1.0, 0.01);
}

TEST(Motion, FrameTickerStopsOnceNothingMoves)
{
    VirtualMainQueue queue;
    motion::AnimatedValue value(0);
    int frames = 0;
    motion::FrameTicker ticker(
        30, [&] { return value.isAnimating(); }, [&] { ++frames; });
    value.animateTo(1, Curve::linear(0.5));
    ticker.start();
    queue.advance(2);
    EXPECT_FALSE(ticker.isRunning());
    // Half a second at 30 frames a second is 15, with up to two more at the ends. A ticker that
    // kept running would reach about 60 in the two seconds.
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 17);
}
