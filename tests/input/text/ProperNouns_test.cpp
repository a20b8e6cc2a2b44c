/*
 * Covers a list that maps a lower-case word to its capitalised spelling, and the pass that applies
 * such a list to a text. Lists are built from words in memory, from a file, or from the system's
 * word list; a word without a proper spelling gives an empty string. The system list is shared by
 * the whole process and loaded in the background, so its test waits for that work before reading
 * it.
 */
#include "input/text/ProperNounList.h"
#include "input/text/ProperNouns.h"
#include "platform/BackgroundQueues.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* before;
    const char* after;
};

// "May" and "Bill" also occur in lower case, so they are ambiguous and must not be capitalised.
// "NASA" and "McDonald" show that the stored spelling is used, not just a capital first letter.
// The single letter "A" must not turn the article into a capital.
const QStringList wordList{
    QStringLiteral("Monday"), QStringLiteral("Paris"),   QStringLiteral("NASA"),  QStringLiteral("May"),
    QStringLiteral("may"),    QStringLiteral("Bill"),    QStringLiteral("bill"),  QStringLiteral("McDonald"),
    QStringLiteral("report"), QStringLiteral("Sarah's"), QStringLiteral("Sarah"), QStringLiteral("A"),
};

TEST(ProperNouns, capitalisesWordsTheListHoldsOnlyCapitalised)
{
    const ProperNounList names = ProperNounList::fromWords(wordList);
    const Case cases[] = {
        {"see you on monday in paris", "see you on Monday in Paris"},
        {"nasa launched it", "NASA launched it"},
        {"it may rain in may", "it may rain in may"},
        {"pay the bill", "pay the bill"},
        {"ask mcdonald", "ask McDonald"},
        {"monday, then paris.", "Monday, then Paris."},
        {"sarah's report", "Sarah's report"},
        {"Mondays stay", "Mondays stay"},
        {"a report", "a report"},
        {"new line\nmonday", "new line\nMonday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(ProperNouns::apply(QString::fromUtf8(c.before), names), QString::fromUtf8(c.after));
    }
}

TEST(ProperNounList, readsAWordListFileOneWordALine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("words")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only Monday and Zürich count: "may" cancels "May", and the blank line adds nothing, which
    // gives the size of 2 below. The umlaut checks that lower-casing works beyond ASCII.
    file.write("Monday\nmay\nMay\nZürich\n\n");
    // Closing flushes the buffered bytes, so that reading by name finds the whole content.
    file.close();
    const ProperNounList names = ProperNounList::fromFile(file.fileName());
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(names.capitalized(QStringLiteral("zürich")), QStringLiteral("Zürich"));
    EXPECT_EQ(names.capitalized(QStringLiteral("may")), QString());
    // A missing file gives an empty list, not an error.
    EXPECT_EQ(ProperNounList::fromFile(dir.filePath(QStringLiteral("absent"))).size(), 0);
}

TEST(ProperNounList, theSystemListHoldsNamesButNotCommonWords)
{
    if (!QFile::exists(ProperNounList::systemWordListPath()))
        GTEST_SKIP() << "no system word list (package wamerican)";
    const ProperNounList names = ProperNounList::fromFile(ProperNounList::systemWordListPath());
    EXPECT_EQ(names.capitalized(QStringLiteral("monday")), QStringLiteral("Monday"));
    EXPECT_EQ(names.capitalized(QStringLiteral("london")), QStringLiteral("London"));
    for (const char* common : {"report", "may", "will", "bill", "send", "please", "new", "line", "comma"})
        EXPECT_EQ(names.capitalized(QString::fromUtf8(common)), QString()) << common;
}

} // namespace

namespace {

TEST(ProperNounList, theSystemListLoadsOnceInTheBackground)
{
    if (!QFile::exists(ProperNounList::systemWordListPath()))
        GTEST_SKIP() << "no system word list (package wamerican)";
    ProperNounList::preload();
    // Preloading only starts the read; without this wait the current list could still be null.
    platform::waitForBackgroundWork();
    const std::shared_ptr<const ProperNounList> loaded = ProperNounList::current();
    ASSERT_NE(loaded, nullptr);
    EXPECT_GT(loaded->size(), 1000);
    ProperNounList::preload();
    platform::waitForBackgroundWork();
    // This compares addresses, not contents, so a second read of the same words would fail it.
    // Holding the first list in "loaded" also keeps its address from being reused.
    EXPECT_EQ(ProperNounList::current(), loaded) << "read once per process";
}

} // namespace
