// The help page rendered offscreen: fixed size, scrolling with its indicator, every section
// in order, wrapping instead of cutting, and the two tones in both appearances.
#include "app/shell/ApplicationAppearance.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/ViewRendering.h"
#include "ui/MonoStyle.h"
#include "ui/help/HelpView.h"
#include "ui/text/MonoText.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_GT(view.widget()->height(), 480);
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
}

TEST_F(HelpViewTest, ThirteenSectionsInOrderWithFixedTexts)
{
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
    EXPECT_TRUE(texts.contains(
        "Double-tap the selected key (×2) to start or stop recording. A single press does nothing."));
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
    const int column = 440 - 2 * HelpView::padding;
    for (MonoText* text : view.widget()->findChildren<MonoText*>()) {
        EXPECT_LE(text->width(), column) << text->text().toStdString();
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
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
