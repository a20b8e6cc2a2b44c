// A visible window keeps its top edge when its height changes.
#include "shell/TopAnchoredWindow.h"

#include "doubles/VirtualMainQueue.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// QRect takes x, y, width and height, so the second number in each frame here is the top edge.
TEST(TopAnchoredWindowTest, AVisibleWindowKeepsItsTopEdgeWhenItsHeightChanges)
{
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    window.show();
    // The height goes from 400 to 250, so the requested top of 500 is dropped for the current 200,
    // while x 150 and width 320 are taken.
    window.setFrame(QRect(150, 500, 320, 250), true);
    EXPECT_EQ(window.frame(), QRect(150, 200, 320, 250)) << "x and width pass through; the top stays";
    // The window is already 250 high, so nothing is anchored and the top may move from 200 to 600.
    window.setFrame(QRect(150, 600, 320, 250), true);
    EXPECT_EQ(window.frame(), QRect(150, 600, 320, 250)) << "same height: untouched";
    window.hide();
}

TEST(TopAnchoredWindowTest, AnInvisibleWindowTakesTheFrameAsGiven)
{
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    // The third argument asks for an animation, but the window was never shown: the frame applies
    // at once, and the requested top of 500 wins although the height changes.
    window.setFrame(QRect(100, 500, 300, 250), true, true);
    EXPECT_FALSE(window.isAnimatingResize());
    EXPECT_EQ(window.frame(), QRect(100, 500, 300, 250));
}

TEST(TopAnchoredWindowTest, AnimatedResizesTakePointTwoEightSecondsOnTheMainQueuesClock)
{
    VirtualMainQueue queue;
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    window.show();
    // The top of 900 is replaced before the animation begins, so targetFrame() already reports
    // 200.
    window.setFrame(QRect(100, 900, 300, 200), true, true);
    ASSERT_TRUE(window.isAnimatingResize());
    EXPECT_EQ(window.targetFrame(), QRect(100, 200, 300, 200));
    // Half of the 0.28 seconds. The height is only bounded between 200 and 400, which leaves the
    // easing curve free.
    queue.advance(0.14);
    EXPECT_EQ(window.frame().top(), 200) << "the top stays put during the animation";
    EXPECT_LT(window.frame().height(), 400);
    EXPECT_GT(window.frame().height(), 200);
    EXPECT_TRUE(window.isAnimatingResize());
    queue.advance(0.14);
    EXPECT_FALSE(window.isAnimatingResize());
    EXPECT_EQ(window.frame(), QRect(100, 200, 300, 200));
    EXPECT_EQ(window.targetFrame(), window.frame());
    window.hide();
}

TEST(TopAnchoredWindowTest, ANewFrameDuringAResizeStartsFromWhereTheWindowIs)
{
    VirtualMainQueue queue;
    TopAnchoredWindow window;
    window.setGeometry(100, 200, 300, 400);
    window.show();
    window.setFrame(QRect(100, 200, 300, 600), true, true);
    queue.advance(0.1);
    const int reached = window.frame().height();
    // Redirected 0.1 seconds into growing from 400 to 600: the height must jump neither back to
    // 400 nor on to 600.
    window.setFrame(QRect(100, 200, 300, 300), true, true);
    EXPECT_EQ(window.frame().height(), reached);
    // Longer than a full 0.28 second resize, so the second one has surely ended.
    queue.advance(0.3);
    EXPECT_EQ(window.frame(), QRect(100, 200, 300, 300));
    window.hide();
}

TEST(TopAnchoredWindowTest, EscapeClosesTheWindowFromAFocusedControlInside)
{
    auto* content = new QWidget;
    auto* button = new QPushButton("Inside", content);
    (new QVBoxLayout(content))->addWidget(button);
    TopAnchoredWindow window(content);
    window.show();
    button->setFocus();
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    // sendEvent delivers before it returns, so visibility can be checked without running an event
    // loop.
    QApplication::sendEvent(button, &shifted);
    EXPECT_TRUE(window.isVisible()) << "only a plain Escape closes";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(button, &escape);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
