/*
 * Checks how version strings are ordered and how several copies of the application settle which
 * one runs. A starting copy either activates another one and ends, or ends the others and lets
 * older folders go to the trash; a running copy watches its own folder and relaunches when a newer
 * version appears there. The fixture's fake holds the copies and folders and records the requests,
 * trashed folders and shell starts that the tests compare. Time comes from a virtual queue and a
 * fake clock, while trashing after run() is background work that has to be waited for.
 */
#include "maintenance/NumericVersion.h"
#include "maintenance/VersionHandoff.h"

#include "doubles/FakeApplicationCopies.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/BackgroundQueues.h"

#include <gtest/gtest.h>

namespace {

// expected is the exact result for a against b: 1 when a is newer, 0 when equal, -1 when older.
struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

class NumericVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(NumericVersionTest, ComparesDigitRunsByValue)
{
    const VersionCase c = GetParam();
    EXPECT_EQ(compareVersionsNumerically(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
        << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result, so each row also tests the opposite order.
    EXPECT_EQ(compareVersionsNumerically(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected);
}

// Digit runs count as numbers: 1.10 is above 1.9 because 10 > 9, and 007 equals 7. A longer
// version with the same beginning is greater, so 1.0 is above 1. The twenty-digit pair does not
// fit in 64 bits, so converting the runs to integers would not do.
INSTANTIATE_TEST_SUITE_P(Table, NumericVersionTest,
                         ::testing::Values(VersionCase{"10", "9", 1}, VersionCase{"1.10", "1.9", 1},
                                           VersionCase{"1.2", "1.2", 0}, VersionCase{"0.1.0", "0.2", -1},
                                           VersionCase{"2", "10", -1}, VersionCase{"1.0", "1", 1},
                                           VersionCase{"007", "7", 0}, VersionCase{"0", "0.1", -1},
                                           VersionCase{"99999999999999999999", "99999999999999999998", 1},
                                           VersionCase{"1.2a", "1.2b", -1}));

class VersionHandoffTest : public ::testing::Test {
protected:
    // This launch is version 1.10 in its own folder. The two flags say that a folder may be
    // trashed and that it exists.
    VersionHandoffTest() { fake.folders[fake.myLocation] = {QStringLiteral("1.10"), true, true}; }
    // The watch and the background work use the fakes, so both must have ended before the members
    // are destroyed.
    ~VersionHandoffTest() override
    {
        VersionHandoff::stopWatching();
        platform::waitForBackgroundWork();
    }

    // quitsAfter is the time in seconds that the copy takes to quit once asked; nullopt means that
    // it never does.
    void addCopy(qint64 pid, const QString& location, const char* version, std::optional<double> quitsAfter = 0.0)
    {
        fake.copies.push_back({pid, location, quitsAfter});
        fake.folders[location] = {QString::fromUtf8(version), true, true};
    }

    VirtualMainQueue queue;
    FakeApplicationCopies fake;
};

TEST_F(VersionHandoffTest, TheSameCopyRunningIsActivatedAndThisLaunchEnds)
{
    // The other location differs as text but resolves to this folder, so it counts as the same
    // copy. A value from run() ends this launch with that exit code, nullopt lets it go on.
    addCopy(7, QStringLiteral("/home/u/link-to-mine"), "1.10");
    fake.symlinks[QStringLiteral("/home/u/link-to-mine")] = fake.myLocation;

    EXPECT_EQ(VersionHandoff::run(), std::optional<int>(0));
    EXPECT_EQ(fake.requests, std::vector<std::string>{"activate 7"});
}

TEST_F(VersionHandoffTest, ANewerCopyRunningWinsWithoutAnythingEndedOrTrashed)
{
    // Compared as text, 1.2 would look newer than 1.10. The newer copy decides before anything is
    // ended, so even the older copy 7 gets no request.
    addCopy(7, QStringLiteral("/home/u/apps/old"), "1.2");
    addCopy(8, QStringLiteral("/home/u/apps/newer"), "1.11");

    EXPECT_EQ(VersionHandoff::run(), std::optional<int>(0));
    platform::waitForBackgroundWork();
    EXPECT_EQ(fake.requests, std::vector<std::string>{"activate 8"});
    EXPECT_TRUE(fake.trashed.empty());
}

TEST_F(VersionHandoffTest, OlderAndEqualCopiesAreEndedAndOnlyOlderFoldersTrashed)
{
    // An equal version in another folder has to quit as well, but its folder stays.
    addCopy(7, QStringLiteral("/home/u/apps/old"), "1.9");
    addCopy(8, QStringLiteral("/home/u/apps/same"), "1.10");

    EXPECT_EQ(VersionHandoff::run(), std::nullopt);
    platform::waitForBackgroundWork();
    EXPECT_EQ(fake.requests, (std::vector<std::string>{"terminate 7", "terminate 8"}));
    EXPECT_EQ(fake.trashed, std::vector<QString>{QStringLiteral("/home/u/apps/old")});
}

TEST_F(VersionHandoffTest, ACopyThatIgnoresTheRequestIsKilledAfterThreeSeconds)
{
    addCopy(7, QStringLiteral("/home/u/apps/old"), "1.0", std::nullopt);
    addCopy(8, QStringLiteral("/home/u/apps/slow"), "1.0", 2.5);

    EXPECT_EQ(VersionHandoff::run(), std::nullopt);
    // Copies are handled one after the other: 7 is killed before 8 is asked, so the waits add up
    // instead of overlapping.
    EXPECT_EQ(fake.requests, (std::vector<std::string>{"terminate 7", "kill 7", "terminate 8"}));
    // 3 s for the one that never quits, 2.5 s for the slow one.
    EXPECT_NEAR(fake.clock, 5.5, 0.15);
}

TEST_F(VersionHandoffTest, ACopyWithoutALocationIsEndedButNeverDecidesOrGetsTrashed)
{
    // Added directly, since addCopy would give it a location and a folder with a version.
    fake.copies.push_back({7, std::nullopt, 0.0});

    EXPECT_EQ(VersionHandoff::run(), std::nullopt);
    platform::waitForBackgroundWork();
    EXPECT_EQ(fake.requests, std::vector<std::string>{"terminate 7"});
    EXPECT_TRUE(fake.trashed.empty());
}

TEST_F(VersionHandoffTest, WithoutAnIdentifierNothingHappens)
{
    fake.identifier.reset();
    addCopy(7, QStringLiteral("/home/u/apps/old"), "1.0");
    EXPECT_EQ(VersionHandoff::run(), std::nullopt);
    EXPECT_TRUE(fake.requests.empty());
}

// The candidates are the installed locations plus those passed in. The link resolves to the old
// folder, which must be trashed just once. A folder without a readable version counts as older,
// while 1.10 and 2.0 stay, as do the protected and the missing folder despite their 0.1.
TEST_F(VersionHandoffTest, TrashLeavesOutItselfDuplicatesMissingProtectedEqualAndNewerFolders)
{
    const QString old = QStringLiteral("/home/u/apps/old");
    fake.folders[old] = {QStringLiteral("1.9"), true, true};
    fake.folders[QStringLiteral("/usr/lib/vantu-dictate")] = {QStringLiteral("0.1"), false, true};
    fake.folders[QStringLiteral("/home/u/gone")] = {QStringLiteral("0.1"), true, false};
    fake.folders[QStringLiteral("/home/u/same")] = {QStringLiteral("1.10"), true, true};
    fake.folders[QStringLiteral("/home/u/newer")] = {QStringLiteral("2.0"), true, true};
    fake.folders[QStringLiteral("/home/u/unreadable")] = {std::nullopt, true, true};
    fake.symlinks[QStringLiteral("/home/u/link-to-old")] = old;
    fake.installed = {QStringLiteral("/usr/lib/vantu-dictate"), old, QStringLiteral("/home/u/gone")};

    VersionHandoff::trashOlderCopies(QStringLiteral("com.morvane.quillpane"), fake.myLocation, QStringLiteral("1.10"),
                                     {fake.myLocation, QStringLiteral("/home/u/link-to-old"),
                                      QStringLiteral("/home/u/same"), QStringLiteral("/home/u/newer"),
                                      QStringLiteral("/home/u/unreadable")});

    EXPECT_EQ(fake.trashed, (std::vector<QString>{old, QStringLiteral("/home/u/unreadable")}));
}

TEST_F(VersionHandoffTest, ANewerVersionOnDiskRelaunchesAtTheNextCheckAndOnlyOnce)
{
    VersionHandoff::watchForReplacement();
    queue.advance(5.0);
    fake.folders[fake.myLocation].version = QStringLiteral("1.10"); // equal: nothing
    queue.advance(5.0);
    fake.folders[fake.myLocation].version.reset(); // unreadable: retried
    queue.advance(5.0);
    EXPECT_TRUE(fake.shells.empty());

    fake.folders[fake.myLocation].version = QStringLiteral("1.11");
    // The checks are five seconds apart, so nothing may happen at 4.9 s and the relaunch must come
    // with the last 0.1 s.
    queue.advance(4.9);
    EXPECT_TRUE(fake.shells.empty());
    queue.advance(0.1);
    ASSERT_EQ(fake.shells.size(), 1u);
    EXPECT_EQ(fake.shells[0].first, VersionHandoff::relaunchScript(fake.myPID));
    EXPECT_EQ(fake.shells[0].second, fake.myLocation + QStringLiteral("/vantu-dictate"));

    // Four more intervals pass with 1.11 still on disk, and no second shell may start.
    queue.advance(20.0);
    EXPECT_EQ(fake.shells.size(), 1u);
}

TEST_F(VersionHandoffTest, AnOlderVersionOnDiskNeverRelaunches)
{
    VersionHandoff::watchForReplacement();
    fake.folders[fake.myLocation].version = QStringLiteral("1.9");
    queue.advance(30.0);
    EXPECT_TRUE(fake.shells.empty());
}

TEST(VersionHandoffScript, WaitsForTheProcessThenStartsItsArgumentZero)
{
    // kill -0 sends no signal and only tells whether the process still exists. The quotes keep a
    // path with blanks in one piece, and exec replaces the shell with the program.
    EXPECT_EQ(VersionHandoff::relaunchScript(4242),
              QStringLiteral("while kill -0 4242 2>/dev/null; do sleep 0.2; done; sleep 0.5; exec \"$0\""));
}

TEST_F(VersionHandoffTest, TheRunningCopyRegistersWithItsFolder)
{
    VersionHandoff::registerRunningCopy([] {}, [] {});
    ASSERT_EQ(fake.registrations.size(), 1u);
    EXPECT_EQ(fake.registrations[0].first, QStringLiteral("com.morvane.quillpane"));
    EXPECT_EQ(fake.registrations[0].second, fake.myLocation);
}

} // namespace
