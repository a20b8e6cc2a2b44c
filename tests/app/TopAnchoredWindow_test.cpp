// A visible window keeps its top edge when its height changes.
#include "app/shell/TopAnchoredWindow.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

TEST(TopAnchoredWindowTest, AVisibleWindowKeepsItsTopEdgeWhenItsHeightChanges)
{
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    window.show();
    window.setFrame(QRect(150, 500, 320, 250), true);
    EXPECT_EQ(window.frame(), QRect(150, 200, 320, 250)) << "x and width pass through; the top stays";
    // The height is already 250, so this is a plain move and the new top of 600 is accepted.
    window.setFrame(QRect(150, 600, 320, 250), true);
    EXPECT_EQ(window.frame(), QRect(150, 600, 320, 250)) << "same height: untouched";
    window.hide();
}

TEST(TopAnchoredWindowTest, AnInvisibleWindowTakesTheFrameAsGiven)
{
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    // The same call on a visible window would animate and keep the top at 200. This window was
    // never shown, so the frame applies at once, with its top at 500.
    window.setFrame(QRect(100, 500, 300, 250), true, true);
    EXPECT_FALSE(window.isAnimatingResize());
    EXPECT_EQ(window.frame(), QRect(100, 500, 300, 250));
}

TEST(TopAnchoredWindowTest, AnimatedResizesTakePointTwoEightSeconds)
{
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    window.show();
    window.setFrame(QRect(100, 900, 300, 200), true, true);
    ASSERT_TRUE(window.isAnimatingResize());
    QVariantAnimation* animation = window.resizeAnimation();
    EXPECT_EQ(animation->duration(), 280);
    // Sets the animation's clock by hand instead of waiting. Halfway, the height only has to lie
    // between 400 and 200, which leaves the easing curve open.
    animation->setCurrentTime(140);
    EXPECT_EQ(window.frame().top(), 200) << "the top stays put during the animation";
    EXPECT_LT(window.frame().height(), 400);
    EXPECT_GT(window.frame().height(), 200);
    animation->setCurrentTime(280);
    // The end has the requested size but still the old top, not the requested 900.
    EXPECT_EQ(window.frame(), QRect(100, 200, 300, 200));
    window.hide();
}

} // namespace
