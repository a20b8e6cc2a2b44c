// The Delete All question offscreen: its title is inside the dialog, Delete All is marked
// red, and only Delete All confirms (Cancel, Escape and Return do not), with one answer each.
#include "ui/ApplicationAppearance.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/ViewRendering.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/log/DeleteAllConfirmation.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

struct DeleteAllConfirmationTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    QWidget owner;
    QList<bool> answers;
    const QString title = QStringLiteral("Delete all history?");
    const QString message = QStringLiteral("This permanently removes all 3 saved transcripts. This can't be undone.");

    DeleteAllConfirmation* ask()
    {
        // Answers are appended in the order they arrive, so the list shows both what was answered
        // and how often.
        return DeleteAllConfirmation::ask(&owner, title, message, [this](bool yes) { answers << yes; });
    }
    // The appearance is set for the whole process and the loop below ends in light mode, so dark
    // is put back for the tests that follow.
    void TearDown() override { ApplicationAppearance::apply(true); }
};

TEST_F(DeleteAllConfirmationTest, ShowsItsTitleInsideAndMarksDeleteAllInRed)
{
    for (const bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        // Made anew on each pass, after the appearance is applied, so nothing is carried over from
        // the other mode.
        DeleteAllConfirmation dialog(title, message);
        const QImage image = viewtest::render(dialog);
        const QStringList texts = viewtest::paintedTexts(dialog);
        EXPECT_TRUE(texts.contains(title)) << texts.join('|').toStdString();
        // The message may be painted in several wrapped pieces, so they are joined and the white
        // space is evened out on both sides before comparing.
        EXPECT_TRUE(texts.join(' ').simplified().contains(message.simplified())) << texts.join('|').toStdString();
        // The point lies four pixels past the focus margin at half height, to sample the fill near
        // the left edge rather than the caption.
        const QPoint pill = dialog.deleteButton()->mapTo(
            &dialog, QPoint(HoverPillButton::focusMargin + 4, dialog.deleteButton()->height() / 2));
        EXPECT_TRUE(viewtest::near(image.pixelColor(pill), DeleteAllConfirmation::destructiveColour(), 6))
            << image.pixelColor(pill).name().toStdString();
        const QPoint cancel = dialog.cancelButton()->mapTo(
            &dialog, QPoint(HoverPillButton::focusMargin + 4, dialog.cancelButton()->height() / 2));
        const QColor cancelFill = image.pixelColor(cancel);
        // A grey has equal channels, so comparing red with blue catches a red tint in both modes
        // without naming a shade.
        EXPECT_EQ(cancelFill.red(), cancelFill.blue()) << "Cancel stays monochrome: " << cancelFill.name().toStdString();
    }
}

TEST_F(DeleteAllConfirmationTest, OnlyDeleteAllConfirmsAndEachAskAnswersOnce)
{
    ask()->deleteButton()->click();
    ask()->cancelButton()->click();
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        DeleteAllConfirmation* dialog = ask();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
    }
    // True is the Delete All click, then come false for Cancel, Escape and Return. A fifth entry
    // would mean that one ask had answered twice.
    EXPECT_EQ(answers, (QList<bool>{true, false, false, false}));
}

} // namespace
