// The Dictate Log window's content offscreen: empty state and disabled header, rows newest
// first, Copy All and row copy on the virtual clock, the delete-all confirmation and deleting
// one of two identical texts.
#include "ui/ApplicationAppearance.h"
#include "doubles/InMemoryPasteboard.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogStore.h"
#include "support/ViewRendering.h"
#include "ui/MonoStyle.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/log/DictationLogRow.h"
#include "ui/log/DictationLogView.h"
#include "ui/log/IconButton.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct LogViewTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    InMemoryPasteboard pasteboard;
    DictationLogStore store{std::nullopt};
    QStringList asked;
    bool answer = false;

    // The handler reads `answer` when it is asked, not when the view is built, so a test can
    // change the reply between two clicks on one view. It replies before returning, so the outcome
    // can be checked right after click().
    DictationLogView::Confirmation confirmation()
    {
        return [this](const QString& title, const QString& message, std::function<void(bool)> reply) {
            asked << title << message;
            reply(answer);
        };
    }
    // With nothing copied this gives a null string, so a copy that did not happen fails the
    // comparison instead of indexing an empty list.
    QString pasted() const
    {
        return pasteboard.items().isEmpty() ? QString()
                                            : QString::fromUtf8(pasteboard.items()[0].dataForType("text/plain"));
    }
    QStringList rowTexts(DictationLogView& view) const
    {
        QStringList texts;
        for (DictationLogRow* row : view.rows())
            texts << row->entry().text;
        return texts;
    }
};

TEST_F(LogViewTest, AnEmptyLogShowsTheEmptyStateWithBothHeaderButtonsDisabled)
{
    DictationLogView view(store, confirmation());
    view.show();
    viewtest::render(view);
    EXPECT_EQ(view.size(), QSize(460, 480));
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_FALSE(view.copyAllButton()->isEnabled());
    EXPECT_FALSE(view.deleteAllButton()->isEnabled());
    const QStringList texts = viewtest::paintedTexts(view);
    EXPECT_TRUE(texts.contains("No dictations yet"));
    EXPECT_TRUE(texts.contains("Everything you dictate will be listed here."));
    EXPECT_EQ(view.copyAllButton()->toolTip(), "Copy every transcript, oldest first");
    EXPECT_EQ(view.deleteAllButton()->toolTip(), "Permanently delete all transcripts");
}

TEST_F(LogViewTest, EntriesShowNewestFirstAndANewOneAppearsAtTheTopAtOnce)
{
    store.add("first");
    store.add("second");
    DictationLogView view(store, confirmation());
    view.show();
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(rowTexts(view), (QStringList{"second", "first"}));
    // Nothing advances the queue between this add and the next check, so the open view must have
    // its new row by the time add returns.
    store.add("third");
    EXPECT_EQ(rowTexts(view), (QStringList{"third", "second", "first"}));
    EXPECT_TRUE(view.copyAllButton()->isEnabled());
    EXPECT_TRUE(view.deleteAllButton()->isEnabled());
    DictationLogRow* row = view.rows()[0];
    EXPECT_EQ(row->copyButton()->toolTip(), "Copy this transcript");
    EXPECT_EQ(row->deleteButton()->toolTip(), "Delete this entry");
    EXPECT_TRUE(row->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(row->textLabel()->wordWrap());
}

TEST_F(LogViewTest, DeletingARowRemovesExactlyThatEntryWhenTwoHaveTheSameText)
{
    store.add("same");
    store.add("other");
    store.add("same");
    DictationLogView view(store, confirmation());
    view.show();
    // Entries run newest first, so index 2 is the "same" added first, while row 0 belongs to the
    // one added last. Deleting row 0 moves the kept entry from index 2 to 1, and its id tells it
    // apart from its twin.
    const QUuid kept = store.entries()[2].id;
    view.rows()[0]->deleteButton()->click();
    // Stops the test here if both twins went, since entries()[1] below would then be out of range.
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(rowTexts(view), (QStringList{"other", "same"}));
    EXPECT_EQ(store.entries()[1].id, kept);
}

TEST_F(LogViewTest, CopyAllPutsTheOldestFirstAndReadsCopiedFor1point4Seconds)
{
    store.add("one");
    store.add("two");
    store.add("three");
    DictationLogView view(store, confirmation());
    view.show();
    view.copyAllButton()->click();
    // The reverse of the order on screen, with a blank line between transcripts and none after the
    // last.
    EXPECT_EQ(pasted(), "one\n\ntwo\n\nthree");
    EXPECT_TRUE(view.copiedAll());
    EXPECT_EQ(view.copyAllButton()->text(), "Copied");
    queue.advance(1.0);
    view.copyAllButton()->click(); // a second click; the first reset still fires at its time
    // The clock now stands at 1.41, just past the first click's 1.4 but well before 2.4, where a
    // reset counted from the second click would fall.
    queue.advance(0.41);
    EXPECT_FALSE(view.copiedAll());
    EXPECT_EQ(view.copyAllButton()->text(), "Copy All");
}

TEST_F(LogViewTest, RowCopyPutsOnlyThatTextAndShowsACheckMarkFor1point4Seconds)
{
    store.add("older");
    store.add("newer");
    DictationLogView view(store, confirmation());
    view.show();
    // The lower row, so a button that copied the newest entry or the whole log would fail the
    // check.
    DictationLogRow* row = view.rows()[1];
    row->copyButton()->click();
    EXPECT_EQ(pasted(), "older");
    EXPECT_EQ(row->copyButton()->symbol(), Symbol::checkmark);
    // 1.39 and then 1.41 in total: the two steps close in on 1.4 from both sides.
    queue.advance(1.39);
    EXPECT_TRUE(row->copied());
    queue.advance(0.02);
    EXPECT_FALSE(row->copied());
    EXPECT_EQ(row->copyButton()->symbol(), Symbol::docOnDoc);
}

TEST_F(LogViewTest, DeleteAllAsksWithTheCountAndOnlyDeletesWhenConfirmed)
{
    store.add("a");
    store.add("b");
    store.add("c");
    DictationLogView view(store, confirmation());
    view.show();
    answer = false;
    view.deleteAllButton()->click();
    // The list holds a title and a message for each question, so two strings also mean that one
    // click asked once.
    EXPECT_EQ(asked, (QStringList{"Delete all history?",
                                  "This permanently removes all 3 saved transcripts. This can't be undone."}));
    EXPECT_EQ(store.entries().size(), 3);

    answer = true;
    view.deleteAllButton()->click();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_FALSE(view.deleteAllButton()->isEnabled());
}

TEST_F(LogViewTest, DeleteAllIsRedWithEntriesAndSecondaryWhenEmpty)
{
    for (bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        // A store of its own for each appearance, because the entry added below would leave a
        // shared one filled for the second pass.
        DictationLogStore local{std::nullopt};
        DictationLogView view(local, confirmation());
        view.show();
        const QImage empty = viewtest::render(view);
        local.add("x");
        const QImage full = viewtest::render(view);
        // Somewhere inside the Delete All pill the text is drawn: red only with entries.
        const QRect pill = view.deleteAllButton()->geometry();
        // One matching pixel is enough. Grey text cannot match, as its three channels are about
        // equal and red has to be above 150 while green and blue stay below 110.
        auto hasRed = [&](const QImage& image) {
            for (int y = pill.top(); y <= pill.bottom(); ++y)
                for (int x = pill.left(); x <= pill.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                        return true;
                }
            return false;
        };
        EXPECT_FALSE(hasRed(empty)) << dark;
        EXPECT_TRUE(hasRed(full)) << dark;
    }
    ApplicationAppearance::apply(true);
}

TEST_F(LogViewTest, AnEmptyLogsDeleteAllTakesTheNewAppearancesGreyWhileShown)
{
    // Covers both directions of the switch, light to dark and then dark to light.
    for (const bool from : {false, true}) {
        const bool to = !from;
        ApplicationAppearance::apply(from);
        DictationLogView view(store, confirmation());
        view.show();
        // Painted once in the old appearance, so the second image shows whether colours already in
        // use are replaced.
        viewtest::render(view);
        ApplicationAppearance::apply(to);
        const QImage image = viewtest::render(view);
        QWidget* button = view.deleteAllButton();
        // Mapped into the view's coordinates, which are those the image is sampled in.
        const QRect pill(button->mapTo(&view, QPoint(0, 0)), button->size());
        // The pill's own fill, beside its text.
        const QColor fill = image.pixelColor(pill.left() + 5, pill.center().y());
        // The margins of 8 and 5 pixels keep the search for the text colour off the pill's edges.
        const QColor ink = viewtest::ink(image, pill.adjusted(8, 5, -8, -5), fill);
        // Secondary text of the new appearance: lighter than a dark pill, darker than a light one.
        EXPECT_EQ(ink.lightness() > fill.lightness(), to) << "from dark " << from << ": " << ink << " on " << fill;
    }
    ApplicationAppearance::apply(true);
}

TEST_F(LogViewTest, AHistoryThatCannotBeSavedShowsTheStoresNotice)
{
    // Declared before the store, so it is destroyed after it and the folder outlasts everything
    // that uses its path.
    QTemporaryDir dir;
    const QString blocker = dir.filePath("not-a-folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder should be: no one can write below it
    file.close();
    DictationLogStore unwritable{blocker + "/history.json"};
    // The load is finished and whatever it posted to the main queue is delivered first, so the
    // notice checked further down can only come from the failed save.
    unwritable.waitUntilLoaded();
    queue.runUntilIdle();
    DictationLogView view(unwritable, confirmation());
    view.show();
    EXPECT_TRUE(view.notice().isEmpty());
    unwritable.add("kept in memory");
    unwritable.waitUntilSaved();
    // The notice arrives through the main queue, so the end of the save is not enough. Without
    // this check, two empty notices would compare equal below.
    ASSERT_TRUE(queue.runUntil([&] { return !unwritable.saveNotice().isEmpty(); }));
    EXPECT_EQ(view.notice(), unwritable.saveNotice());
    EXPECT_TRUE(view.notice().startsWith(QString::fromUtf8("\u26A0\uFE0F")));
    // The failed save does not cost the user the entry: it stays listed.
    EXPECT_EQ(rowTexts(view), QStringList{"kept in memory"});
}

// Uses fixed times on dates counted from the current day, because the format depends on whether
// the date is today. 9:05 must begin the text, so there is neither a date nor a leading zero
// before it, and 21:30 must read 9:30, on the twelve-hour clock.
TEST(DictationLogRowTime, TodayShowsOnlyTheTimeOtherDaysTheMonthAndDay)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString today = DictationLogRow::timestamp(QDateTime(now.date(), QTime(9, 5)));
    const QString yesterday = DictationLogRow::timestamp(QDateTime(now.date().addDays(-1), QTime(21, 30)));
    EXPECT_TRUE(today.startsWith("9:05")) << today.toStdString();
    EXPECT_FALSE(today.contains(QLocale().toString(now.date(), "MMM"))) << today.toStdString();
    EXPECT_TRUE(yesterday.startsWith(QLocale().toString(now.date().addDays(-1), "MMM d, "))) << yesterday.toStdString();
    EXPECT_TRUE(yesterday.contains("9:30")) << yesterday.toStdString();
}

} // namespace
