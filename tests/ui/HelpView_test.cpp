// The help page rendered offscreen: fixed size, scrolling with its indicator, every section
// in order, wrapping instead of cutting, and the two tones in both appearances.
#include "ui/ApplicationAppearance.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/ViewRendering.h"
#include "ui/MonoStyle.h"
#include "ui/controls/SlimScrollBar.h"
#include "ui/help/HelpView.h"
#include "ui/text/MonoText.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Builds a HelpView for each test, renders it offscreen and checks its geometry, its texts and its
// colours, partly through the widgets and partly through sampled pixels. Rendering comes before
// the measurements of size and position, and the scroll bar is also driven with mouse events made
// by hand. The appearance is shared by the whole process, so TearDown puts dark back, even when an
// ASSERT has ended a test early.
struct HelpViewTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    void TearDown() override { ApplicationAppearance::apply(true); }
};

TEST_F(HelpViewTest, IsFixedAt440By480AndScrollsWithItsIndicatorShown)
{
    HelpView view;
    viewtest::render(view);
    EXPECT_EQ(view.size(), QSize(440, 480));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The policy alone would show a bar with nothing to scroll, so the content must also be taller
    // than the 480 of the view and leave the bar a range.
    EXPECT_GT(view.widget()->height(), 480);
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
}

// The card's slim bar, not the stock one: a capsule in primary of either appearance on
// nothing, and dragging it scrolls the page.
TEST_F(HelpViewTest, ScrollsWithTheSlimBarInBothAppearances)
{
    for (const bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        HelpView view;
        viewtest::render(view);
        // The cast gives null for a stock scroll bar, and the ASSERT then ends the test before the
        // pointer is used.
        auto* bar = qobject_cast<SlimScrollBar*>(view.verticalScrollBar());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->width(), SlimScrollBar::barWidth);
        const QImage image = viewtest::render(view);
        // handleRect is in the bar's own coordinates and the image in the view's, so the handle is
        // moved by the bar's position before sampling.
        const QPoint barAt = bar->mapTo(&view, QPoint(0, 0));
        const QRectF handle = bar->handleRect().translated(barAt);
        const QColor inHandle = image.pixelColor(handle.center().toPoint());
        // Same column, 40 pixels below the handle: a groove drawn along the bar would show up here
        // as a colour other than the background.
        const QColor beside = image.pixelColor(QPoint(int(handle.center().x()), int(handle.bottom()) + 40));
        const QColor background = view.palette().color(QPalette::Window);
        EXPECT_TRUE(viewtest::near(beside, background, 3)) << "no groove: " << beside.name().toStdString();
        EXPECT_TRUE(
            viewtest::near(inHandle, viewtest::blend(background, mono::primary(dark), SlimScrollBar::restOpacity), 6))
            << (dark ? "dark " : "light ") << inHandle.name().toStdString();

        // Back in the bar's own coordinates, which the mouse events take as their local position.
        // Grabbing the centre means that the handle's centre should end up under the pointer.
        const QPointF grab = bar->handleRect().center();
        QMouseEvent press(QEvent::MouseButtonPress, grab, bar->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        const QPointF to = grab + QPointF(0, 100);
        // A drag is a move that no button caused while the left one is still held, hence NoButton
        // followed by LeftButton. The release below has them the other way round.
        QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, bar->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        EXPECT_GT(bar->value(), 0);
        // The scroll value is a whole number, so the handle can only follow in steps; 2 pixels
        // leave room for that rounding.
        EXPECT_NEAR(bar->handleRect().center().y(), to.y(), 2) << "the capsule follows the pointer";
    }
}

TEST_F(HelpViewTest, ThirteenSectionsInOrderWithFixedTexts)
{
    // Stored before the page is built, so a page that filled in the chosen key would contain "Fn"
    // and fail the loop at the end.
    defaults.setObject(QStringLiteral("triggerKey"), QStringLiteral("fn"));
    HelpView view;
    QStringList titles;
    for (HelpSection* section : view.sections())
        titles << section->title();
    EXPECT_EQ(titles, (QStringList{"Key", "Language", "Model", "Show widget", "Sound", "Advanced", "Not pasting?",
                                   "Fix grammar & punctuation", "Copy & paste automatically", "Dictate Log", "Privacy",
                                   "Where transcripts are stored", "Credits"}));
    QStringList texts;
    for (MonoText* text : view.widget()->findChildren<MonoText*>())
        texts << text->text();
    // What is painted is those texts, line by line.
    EXPECT_TRUE(viewtest::paintedTexts(*view.widget()).contains("Key"));
    EXPECT_TRUE(
        texts.contains("Double-tap the selected key (×2) to start or stop recording. A single press does nothing."));
    EXPECT_TRUE(texts.contains("Parakeet TDT is used under CC BY 4.0, which requires this attribution."));
    EXPECT_TRUE(texts.contains("Parakeet TDT 0.6B v3"));
    EXPECT_TRUE(texts.contains("Whisper small"));
    // The page names no key, whatever is stored.
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("Fn")) << text.toStdString();
}

TEST_F(HelpViewTest, LongParagraphsWrapInsideTheColumnInsteadOfBeingCut)
{
    HelpView view;
    viewtest::render(view);
    // The width left between the paddings on both sides.
    const int column = 440 - 2 * HelpView::padding;
    for (MonoText* text : view.widget()->findChildren<MonoText*>()) {
        EXPECT_LE(text->width(), column) << text->text().toStdString();
        // heightForWidth is the height the wrapped text needs at the width it was given; anything
        // less would cut off its last lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
    // Index 10 is "Privacy" in the order checked above. Its last text must be taller than four
    // lines, which proves that wrapping really takes place.
    auto* privacy = view.sections()[10]->findChildren<MonoText*>().last();
    EXPECT_GT(privacy->height(), 4 * QFontMetrics(privacy->font()).height());
}

TEST_F(HelpViewTest, TitlesAndLabelsArePrimaryParagraphsSecondaryInBothAppearances)
{
    for (bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        HelpView view;
        viewtest::render(view);
        auto* model = view.sections()[2];
        const auto texts = model->findChildren<MonoText*>();
        // Guards the three indexes below, which rely on the title coming first, then the label,
        // then the paragraph.
        ASSERT_GE(texts.size(), 3);
        EXPECT_EQ(texts[0]->text(), "Model");
        EXPECT_TRUE(viewtest::near(texts[0]->color(), mono::primary(dark)));
        EXPECT_EQ(texts[1]->text(), "Built-in (PocketSphinx)");
        EXPECT_TRUE(viewtest::near(texts[1]->color(), mono::primary(dark)));
        EXPECT_TRUE(viewtest::near(texts[2]->color(), mono::secondary(dark)));
        EXPECT_EQ(texts[0]->font().weight(), QFont::DemiBold);
    }
}

} // namespace
