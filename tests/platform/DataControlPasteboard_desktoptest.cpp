// The Wayland clipboard through our own data-control, in a real wlroots compositor (run inside
// sway by tests/e2e/wayland_clipboard_e2e.sh; skipped where no compositor offers data-control):
// another program's copy is counted and read with all its types, our own write counts once,
// the paste waits for our write to be the selection and is dropped once another program's
// content replaced ours, and a reader that goes away mid-transfer harms nothing.
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using platform::DataControlPasteboard;
using platform::PasteboardItem;

namespace {

// Runs the event loop until the condition holds or the limit passes, and asks once more at the
// end, so a condition met in the last round still counts. A condition that is always false simply
// lets events run for the given time.
template <class Done>
bool pumpUntil(Done done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Each test gets a fresh connection and clipboard on a real main queue. After a skip or a failed
// ASSERT in SetUp the test body does not run but TearDown still does, so it must cope with empty
// pointers.
class DataControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no Wayland compositor (run by wayland_clipboard_e2e.sh inside sway)";
        platform::installMainQueue(&queue);
        session = std::make_unique<platform::WaylandSession>();
        ASSERT_TRUE(session->isConnected());
        ASSERT_TRUE(pumpUntil([&] { return session->isReady(); }));
        if (!session->dataControlManager())
            GTEST_SKIP() << "the compositor offers no data-control";
        clipboard = std::make_unique<DataControlPasteboard>(*session);
        ASSERT_TRUE(clipboard->start());
        // The compositor first reports what is already on the clipboard. Waiting for it keeps that
        // report out of the change counts the tests compare.
        ASSERT_TRUE(pumpUntil([&] { return clipboard->hasSeenSelection(); }));
    }
    void TearDown() override
    {
        // The clipboard was built on the session, so it goes first, and the queue is uninstalled
        // after both.
        clipboard.reset();
        session.reset();
        platform::installMainQueue(nullptr);
    }
    // Another program copies (wl-copy, which stays as the owner).
    void copyElsewhere(const QByteArray& text, const QString& type = QStringLiteral("text/plain"))
    {
        // Taken before the program starts, so that the change cannot slip in unnoticed.
        const qint64 before = clipboard->changeCount();
        QProcess copy;
        // The process that stays behind as owner would inherit pipes to this QProcess, so its
        // outputs go to the null device.
        copy.setStandardOutputFile(QProcess::nullDevice());
        copy.setStandardErrorFile(QProcess::nullDevice());
        copy.start(QStandardPaths::findExecutable(QStringLiteral("wl-copy")), {QStringLiteral("--type"), type});
        copy.write(text);
        // wl-copy reads until the end of its input and would otherwise keep waiting.
        copy.closeWriteChannel();
        ASSERT_TRUE(copy.waitForFinished(10000));
        ASSERT_TRUE(pumpUntil([&] { return clipboard->changeCount() > before; })) << "the copy was not seen";
    }
    QList<PasteboardItem> read()
    {
        bool done = false;
        QList<PasteboardItem> items;
        // The callback writes into this function's locals, and pending is held until the pumping
        // is over.
        auto pending = clipboard->readItems([&](QList<PasteboardItem> got) {
            items = std::move(got);
            done = true;
        });
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        return items;
    }
    // Reads the clipboard as another program would. After ten seconds it returns what has arrived
    // so far, so a stalled transfer shows up as wrong content. Without --no-newline, wl-paste
    // would add a line break to text.
    static QByteArray paste(const QString& type = QStringLiteral("text/plain"))
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("wl-paste")),
                {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
        QElapsedTimer timer;
        timer.start();
        // wl-paste asks us: our event loop must run while it waits.
        while (p.state() != QProcess::NotRunning && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return p.readAllStandardOutput();
    }

    platform::QtMainQueue queue;
    std::unique_ptr<platform::WaylandSession> session;
    std::unique_ptr<DataControlPasteboard> clipboard;
};

TEST_F(DataControlTest, AnotherProgramsCopyIsCountedAndReadWhole)
{
    const qint64 before = clipboard->changeCount();
    copyElsewhere("from another program");
    // copyElsewhere only waits for a higher count; this requires exactly one step for one copy.
    EXPECT_EQ(clipboard->changeCount(), before + 1);
    const QList<PasteboardItem> items = read();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].dataForType(QStringLiteral("text/plain")), QByteArray("from another program"));
}

TEST_F(DataControlTest, OurWriteCountsOnceAndIsServedWithEveryType)
{
    PasteboardItem item;
    item.setData(QStringLiteral("text/plain"), "plain");
    item.setData(QStringLiteral("text/html"), "<b>rich</b>");
    // The 15 bytes are 8 + 6 characters and the literal's closing zero. Together with the leading
    // 0x89, which is not valid UTF-8, they arrive unchanged only if the data is never treated as
    // text.
    item.setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-bytes", 15));
    const qint64 before = clipboard->changeCount();
    ASSERT_TRUE(clipboard->writeObjects({item}));
    bool confirmed = false;
    clipboard->afterWrites([&] { confirmed = true; });
    ASSERT_TRUE(pumpUntil([&] { return confirmed; }));
    EXPECT_TRUE(clipboard->ownsSelection());
    EXPECT_EQ(clipboard->changeCount(), before + 1) << "our own selection coming back is no change";
    EXPECT_EQ(paste(QStringLiteral("text/html")), QByteArray("<b>rich</b>"));
    EXPECT_EQ(paste(QStringLiteral("image/png")), item.dataForType(QStringLiteral("image/png")));
    // The item did not set this type: plain text is also offered under its name with the charset.
    EXPECT_EQ(paste(QStringLiteral("text/plain;charset=utf-8")), QByteArray("plain"));
    // Being read by other programs is no change either.
    EXPECT_EQ(clipboard->changeCount(), before + 1);
}

TEST_F(DataControlTest, ThePasteIsDroppedOnceAnotherProgramReplacedOurContent)
{
    PasteboardItem item;
    item.setData(QStringLiteral("text/plain"), "transcript");
    clipboard->writeObjects({item});
    bool first = false;
    clipboard->afterWrites([&] { first = true; });
    ASSERT_TRUE(pumpUntil([&] { return first; }));
    copyElsewhere("the user copied this");
    EXPECT_FALSE(clipboard->ownsSelection());
    bool stale = false;
    clipboard->afterWrites([&] { stale = true; });
    // Nothing signals a dropped callback, so a wrongly kept one gets 300 ms to show itself.
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(stale) << "a paste would have typed another program's content";
}

TEST_F(DataControlTest, AClearedClipboardIsOursAndEmpty)
{
    // Gives the clipboard content first, so that an empty result can only come from clearing.
    // Clearing is confirmed through afterWrites like any other write.
    copyElsewhere("something");
    clipboard->clearContents();
    bool confirmed = false;
    clipboard->afterWrites([&] { confirmed = true; });
    ASSERT_TRUE(pumpUntil([&] { return confirmed; }));
    EXPECT_TRUE(read().isEmpty());
}

TEST_F(DataControlTest, AReaderThatGoesAwayMidTransferHarmsNothing)
{
    PasteboardItem item;
    // 8 MiB is far more than a pipe holds, so the transfer is still under way when head leaves
    // after 10 bytes. Writing to a pipe without a reader raises SIGPIPE, which by default ends the
    // process.
    item.setData(QStringLiteral("text/plain"), QByteArray(8 * 1024 * 1024, 'x'));
    clipboard->writeObjects({item});
    bool confirmed = false;
    clipboard->afterWrites([&] { confirmed = true; });
    ASSERT_TRUE(pumpUntil([&] { return confirmed; }));
    QProcess reader;
    reader.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("wl-paste --no-newline | head -c 10 >/dev/null")});
    while (reader.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(paste().size(), 8 * 1024 * 1024) << "the next reader gets all of it";
}

} // namespace
