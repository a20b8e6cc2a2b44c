// The Dictate Log's model and lazily made rows: the model mirrors the store one row at a time
// and only while active; only the rows in view exist; scrolling reaches both ends and stops
// there; a new transcript keeps the row being read in place; the Edit menu's Copy and Select
// All and the text's right-click menu act on the selected part of a transcript.
#include "shell/MainMenu.h"
#include "doubles/InMemoryPasteboard.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogStore.h"
#include "ui/log/DictationLogList.h"
#include "ui/log/DictationLogModel.h"
#include "ui/log/DictationLogRow.h"
#include "ui/log/DictationLogView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString longText(int n)
{
    // Sixty repeats make an entry so tall that very few rows fill the view; the leading number
    // tells the entries apart.
    return (QStringLiteral("entry %1 ").arg(n) + QStringLiteral("a line of dictated words ").repeated(60)).trimmed();
}

struct LogListTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    InMemoryPasteboard pasteboard;
    DictationLogStore store{std::nullopt};

    QString pasted() const
    {
        // An empty pasteboard gives an empty string, since there is no item 0 to read.
        return pasteboard.items().isEmpty() ? QString()
                                            : QString::fromUtf8(pasteboard.items()[0].dataForType("text/plain"));
    }
    static int rowsMade(QWidget& view)
    {
        // Rows released with deleteLater remain children until their deferred delete event is
        // delivered. Delivering it here keeps discarded rows out of the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(view.findChildren<DictationLogRow*>().size());
    }
    static QStringList texts(const QList<DictationLogRow*>& rows)
    {
        QStringList out;
        for (DictationLogRow* row : rows)
            out << row->entry().text;
        return out;
    }
};

QStringList modelTexts(const DictationLogModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.entry(i).text;
    return out;
}
QStringList storeTexts(const DictationLogStore& store)
{
    QStringList out;
    for (const DictationLogEntry& e : store.entries())
        out << e.text;
    return out;
}

TEST_F(LogListTest, TheActiveModelFollowsEveryKindOfChangeOneAnnouncementAtATime)
{
    DictationLogModel model(store);
    // Activated before the counters are connected, so nothing announced while the model fills is
    // counted.
    model.setActive(true);
    int inserted = 0, removed = 0, reset = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++reset; });
    // Each case starts from the store the last one left, so their order matters. After two adds
    // the older entry is at index 1, as the newest comes first; removing it leaves one, hence the
    // single removal for "clear". The 500 adds then start from empty and reach the limit, so one
    // more gives an insertion and a removal.
    const struct {
        const char* name;
        std::function<void()> change;
        int insertions, removals;
    } changes[] = {
        {"add", [&] { store.add("one"); }, 1, 0},
        {"add again", [&] { store.add("two"); }, 1, 0},
        {"remove the older", [&] { store.remove(store.entries()[1]); }, 0, 1},
        {"remove one no longer there",
         [&] {
             // A newly created id matches no stored entry, so nothing may be announced.
             store.remove(DictationLogEntry{QUuid::createUuid(), 0, "x"});
         },
         0, 0},
        {"clear", [&] { store.clear(); }, 0, 1},
        {"fill to the limit",
         [&] {
             for (int i = 0; i < 500; ++i)
                 store.add(QString::number(i));
         },
         500, 0},
        {"one past the limit drops the oldest", [&] { store.add("newest"); }, 1, 1},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Insertions and removals are counted per case, while resets add up over all cases and are
        // checked once at the end.
        inserted = removed = 0;
        c.change();
        EXPECT_EQ(modelTexts(model), storeTexts(store));
        EXPECT_EQ(inserted, c.insertions);
        EXPECT_EQ(removed, c.removals);
    }
    // A reset would stand for the whole list at once; each change has to arrive as inserted or
    // removed rows instead.
    EXPECT_EQ(reset, 0);
}

TEST_F(LogListTest, TheModelOfAHistoryStillBeingReadTakesTheFileEntriesWhenTheyArrive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    {
        // The inner scope ends this store, with its save finished, before another one opens the
        // same file.
        DictationLogStore writer{path};
        writer.waitUntilLoaded();
        writer.add("from the file");
        writer.waitUntilSaved();
    }
    DictationLogStore loading{path};
    DictationLogModel model(loading);
    model.setActive(true);
    // The file may or may not have been read by now. Either way the new entry has to come before
    // those from the file.
    loading.add("said while loading");
    loading.waitUntilLoaded();
    EXPECT_EQ(modelTexts(model), (QStringList{"said while loading", "from the file"}));
}

TEST_F(LogListTest, AnInactiveModelHoldsNothingAndDoesNothingWhenTheStoreChanges)
{
    store.add("before");
    DictationLogModel model(store);
    int inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    store.add("while inactive");
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(inserted, 0);
    model.setActive(true);
    // Activation takes the store as it stands at that moment, including the entry added while the
    // model was inactive.
    EXPECT_EQ(modelTexts(model), (QStringList{"while inactive", "before"}));
    model.setActive(false);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(LogListTest, OnlyTheRowsInViewAreMadeAndAClosedLogHasNone)
{
    for (int i = 0; i < 500; ++i)
        store.add(longText(i));
    DictationLogView view(store, [](auto&&...) {});
    view.show();
    const int made = rowsMade(view);
    EXPECT_GE(made, 1);
    EXPECT_LE(made, 3);
    EXPECT_EQ(view.rows().first()->entry().text, longText(499));

    view.hide();
    EXPECT_EQ(rowsMade(view), 0);
    // The store is already at its limit of 500, so this add also drops the oldest entry. Together
    // with the removal below, the closed log must ignore both kinds of change.
    store.add("said while the log was closed");
    store.remove(store.entries()[3]);
    EXPECT_EQ(rowsMade(view), 0);

    view.show();
    EXPECT_EQ(view.rows().first()->entry().text, "said while the log was closed");
    EXPECT_LE(rowsMade(view), 3);
}

TEST_F(LogListTest, ScrollingReachesTheOldestEntryStopsThereAndComesBackToTheTop)
{
    for (int i = 0; i < 40; ++i)
        store.add(QStringLiteral("short entry %1").arg(i));
    DictationLogView view(store, [](auto&&...) {});
    view.show();
    DictationLogList* list = view.list();
    QStringList seen;
    // 200 steps of 97 pixels make 19,400, far more than 40 short rows need, so the later steps
    // push against the end and would reveal any scrolling past it.
    for (int step = 0; step < 200; ++step) {
        for (const QString& text : texts(list->rows()))
            if (!seen.contains(text))
                seen << text;
        list->scrollBy(97);
    }
    EXPECT_EQ(seen.size(), 40);
    EXPECT_EQ(seen.first(), "short entry 39");
    EXPECT_EQ(seen.last(), "short entry 0");
    // At the end the last row's divider meets the bottom edge: no empty space below it.
    DictationLogRow* last = list->rows().last();
    EXPECT_EQ(last->entry().text, "short entry 0");
    // QRect::bottom() is the last pixel inside the row, so the first 1 gives its lower edge and
    // the second is the divider's height.
    EXPECT_EQ(last->geometry().bottom() + 1 + 1, list->height());
    // Allows for rows at least 20 pixels high, plus two that may be cut off at the top and bottom
    // edges.
    EXPECT_LE(rowsMade(view), list->height() / 20 + 2);

    // An angle of 120 is one wheel notch, so this single event turns 100 notches upwards and the
    // list has to stop at its top.
    QWheelEvent up(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 100), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &up);
    EXPECT_EQ(list->topRow(), 0);
    EXPECT_EQ(list->topOffset(), 0);
    EXPECT_EQ(list->rows().first()->geometry().top(), 0);
}

// Rows kept across a change of width are measured again: none may keep its old height.
TEST_F(LogListTest, AWiderListMeasuresItsRowsAgain)
{
    for (int i = 0; i < 3; ++i)
        store.add(longText(i));
    DictationLogView view(store, [](auto&&...) {});
    view.show();
    DictationLogList* list = view.list();
    // Kept as a number, because the resize may change or replace the row widget.
    const int narrow = list->rows().first()->height();
    list->resize(list->width() * 2, list->height());
    ASSERT_FALSE(list->rows().isEmpty());
    DictationLogRow* row = list->rows().first();
    EXPECT_EQ(row->height(), row->heightForWidth(list->width()));
    // Text wrapped at twice the width needs fewer lines, so a height left from the narrow layout
    // would fail here.
    EXPECT_LT(row->height(), narrow);
}

TEST_F(LogListTest, ANewTranscriptKeepsTheRowBeingReadWhereItIsUnlessTheTopShows)
{
    for (int i = 0; i < 20; ++i)
        store.add(longText(i));
    DictationLogView view(store, [](auto&&...) {});
    view.show();
    DictationLogList* list = view.list();
    store.add("at the top");
    EXPECT_EQ(list->rows().first()->entry().text, "at the top");

    list->scrollBy(2500);
    // The entry's id is remembered rather than the widget, and rows() is asked again after the
    // add, since the row may have been remade.
    const QUuid reading = list->rows().first()->entry().id;
    const int y = list->rows().first()->y();
    store.add("arrives while reading");
    EXPECT_EQ(list->rows().first()->entry().id, reading);
    // The id alone would not show a jump: the same row could still come first after moving by some
    // pixels.
    EXPECT_EQ(list->rows().first()->y(), y);
}

TEST_F(LogListTest, TheEditMenusCopyAndSelectAllActOnTheSelectedPartOfATranscript)
{
    store.add("first line\nsecond line of the transcript");
    store.add("another one");
    DictationLogView view(store, [](auto&&...) {});
    const QList<QAction*> menu = MainMenu::make(&view, [] {});
    auto action = [&](const QString& title) {
        for (QAction* a : menu)
            if (a->text() == title)
                return a;
        // The lambda's return type is deduced, so both returns must have the type QAction*; a bare
        // nullptr would not compile.
        return static_cast<QAction*>(nullptr);
    };
    view.show();
    QApplication::setActiveWindow(&view);
    // The newest entry comes first, so the two-line transcript added earlier is at index 1.
    DictationLogRow* row = view.rows()[1];
    QLabel* label = row->textLabel();
    label->setFocus();
    // Asserted before any copying, so that missing focus is not mistaken for a Copy that does
    // nothing.
    ASSERT_EQ(QApplication::focusWidget(), label);

    pasteboard.setString("earlier clipboard");
    action("Copy")->trigger();
    EXPECT_EQ(pasted(), "earlier clipboard"); // nothing selected, nothing copied

    // Offset 6 is the l of "line"; 4 characters, the line break and the 11 of "second line" make
    // 16.
    label->setSelection(6, 16); // "line\nsecond line" across the line break
    action("Copy")->trigger();
    EXPECT_EQ(pasted(), "line\nsecond line");

    action("Select All")->trigger();
    action("Copy")->trigger();
    EXPECT_EQ(pasted(), "first line\nsecond line of the transcript");
}

TEST_F(LogListTest, TheRightClickMenuOffersCopyOnlyForASelection)
{
    store.add("words to pick from");
    DictationLogView view(store, [](auto&&...) {});
    view.show();
    DictationLogRow* row = view.rows()[0];
    // The view is passed as parent, yet the test deletes the menu itself; a QObject leaves its
    // parent when destroyed, so it is not deleted twice.
    std::unique_ptr<QMenu> menu(row->makeTextMenu(&view));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text(), "Select All");

    // In "words to pick from" offset 9 is the p, and four characters give "pick".
    row->textLabel()->setSelection(9, 4);
    // The first menu was made without a selection and its Copy is disabled, so a new one is made
    // to take up the selection.
    menu.reset(row->makeTextMenu(&view));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(pasted(), "pick");
    // With this policy the label emits customContextMenuRequested instead of opening QLabel's
    // standard menu.
    EXPECT_EQ(row->textLabel()->contextMenuPolicy(), Qt::CustomContextMenu);
}

} // namespace
