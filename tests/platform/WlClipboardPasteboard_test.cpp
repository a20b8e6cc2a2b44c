// The data-control clipboard over stand-ins for wl-copy and wl-paste that keep the clipboard
// in a folder: what another program copies is reported, our own writes count once (so the
// restore's change guard holds), and writes land in the order they were made before the paste
// may go.
#include "platform/linux/wayland/WlClipboardPasteboard.h"

#include "doubles/VirtualMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::PasteboardItem;
using platform::WlClipboardPasteboard;

namespace {

// The clipboard is clip.type and clip.data in the folder; every change raises clip.serial,
// which the watch polls.
const char* const wlCopy = R"SH(#!/bin/sh
d="$VANTU_TEST_CLIPBOARD"
if [ "$1" = --clear ]; then rm -f "$d/clip.type" "$d/clip.data"
else cat > "$d/clip.data.new"; printf '%s' "$2" > "$d/clip.type"; mv "$d/clip.data.new" "$d/clip.data"; fi
echo "$*" >> "$d/writes.log"
echo $(( $(cat "$d/clip.serial" 2>/dev/null || echo 0) + 1 )) > "$d/clip.serial"
)SH";

// The watch runs the command it was given whenever the serial differs from the last one seen,
// looking every 20 ms. It starts with nothing seen, so a serial that is already there sets it off
// at once, and an empty read, as while the file is being rewritten, is passed over. Listing types
// or reading data exits with 1 when the clipboard is empty. Plain text is listed with TEXT as a
// second name, so one copy can offer two types.
const char* const wlPaste = R"SH(#!/bin/sh
d="$VANTU_TEST_CLIPBOARD"
case "$1" in
--watch) shift; seen=""
  while :; do s=$(cat "$d/clip.serial" 2>/dev/null); [ -n "$s" ] && [ "$s" != "$seen" ] && { seen=$s; "$@" </dev/null; }; sleep 0.02; done ;;
--list-types) [ -f "$d/clip.type" ] || exit 1; cat "$d/clip.type"; echo; [ "$(cat "$d/clip.type")" = text/plain ] && echo TEXT; exit 0 ;;
--no-newline) [ -f "$d/clip.data" ] || exit 1; cat "$d/clip.data" ;;
esac
)SH";

// One temporary folder holds the two scripts, the clipboard they share and the log of writes, so
// each test starts with an empty clipboard and no serial.
class WlClipboardPasteboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The scripts find the folder through this variable, which they inherit, so it must be set
        // before a pasteboard starts any of them.
        qputenv("VANTU_TEST_CLIPBOARD", folder.path().toUtf8());
        write("wl-copy", wlCopy, true);
        write("wl-paste", wlPaste, true);
    }
    void TearDown() override { qunsetenv("VANTU_TEST_CLIPBOARD"); }

    // A failed assertion here leaves only this helper; the test that called it goes on.
    void write(const QString& name, const QByteArray& text, bool executable = false)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        if (executable)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A file that is not there reads as empty, which lets tests poll for one that a script has yet
    // to write.
    QByteArray read(const QString& name)
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Another program copies text.
    void copyElsewhere(const QByteArray& text)
    {
        write("clip.type", "text/plain");
        write("clip.data", text);
        // The serial goes last because the watch polls it: raised earlier, it could send the watch
        // to the old type or data. A missing serial counts as 0, so the first copy writes 100.
        write("clip.serial", QByteArray::number(read("clip.serial").trimmed().toInt() + 100));
    }
    // Runs the event loop while it waits, since reports from the child processes arrive through
    // it. It gives up after 10 seconds, and asks once more at the end so that the result is the
    // state on return.
    template <class Predicate>
    bool pumpUntil(Predicate done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // No items and an empty text both give empty bytes, so this cannot tell an empty clipboard
    // from an empty string.
    static QByteArray textOf(const QList<PasteboardItem>& items)
    {
        return items.isEmpty() ? QByteArray() : items.first().dataForType(QStringLiteral("text/plain"));
    }

    QTemporaryDir folder;
    VirtualMainQueue queue;
};

TEST_F(WlClipboardPasteboardTest, AnotherProgramsCopyIsReportedWithItsTypesAndCounted)
{
    WlClipboardPasteboard pasteboard(folder.filePath("wl-copy"), folder.filePath("wl-paste"));
    pasteboard.start();
    ASSERT_TRUE(pasteboard.isWatching());
    copyElsewhere("earlier text");
    // Waiting for the text also makes sure that there is an item for first() below.
    ASSERT_TRUE(pumpUntil([&] { return textOf(pasteboard.pasteboardItems()) == "earlier text"; }));
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(pasteboard.pasteboardItems().first().types(), (QStringList{"text/plain", "TEXT"}));
}

TEST_F(WlClipboardPasteboardTest, OurOwnWritesCountOnceSoTheRestoreGuardHoldsUntilSomeoneElseCopies)
{
    WlClipboardPasteboard pasteboard(folder.filePath("wl-copy"), folder.filePath("wl-paste"));
    pasteboard.start();
    int reports = 0;
    QObject::connect(&pasteboard, &WlClipboardPasteboard::contentsReported, [&] { ++reports; });
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("the transcript")));
    // Taken after both the clear and the write, so that whatever these two calls add is already in
    // the number.
    const qint64 afterWrite = pasteboard.changeCount();
    // At least one report must have come in; without it the count could be unchanged merely
    // because the watch had not answered yet.
    ASSERT_TRUE(pumpUntil([&] { return read("clip.data") == "the transcript" && reports > 0; }));
    ASSERT_TRUE(pumpUntil([&] { return textOf(pasteboard.pasteboardItems()) == "the transcript"; }));
    // The watch brought our own write back: no change of anyone else's.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The clear and the write each raise the serial, so the watch may report twice. The extra
    // passes of the event loop give a late report the chance to change the count before it is
    // compared.
    EXPECT_EQ(pasteboard.changeCount(), afterWrite);

    copyElsewhere("the user copied this");
    ASSERT_TRUE(pumpUntil([&] { return pasteboard.changeCount() != afterWrite; }));
    EXPECT_EQ(textOf(pasteboard.pasteboardItems()), "the user copied this");
}

TEST_F(WlClipboardPasteboardTest, WritesLandInOrderBeforeThePasteMayGo)
{
    WlClipboardPasteboard pasteboard(folder.filePath("wl-copy"), folder.filePath("wl-paste"));
    pasteboard.clearContents();
    PasteboardItem item;
    // The HTML is set first, so the plain text that lands is not simply the first type in the
    // item.
    item.setData(QStringLiteral("text/html"), "<b>x</b>");
    item.setData(QStringLiteral("text/plain"), "x");
    pasteboard.writeObjects({item});
    bool pasted = false;
    QByteArray clipboardAtPaste;
    pasteboard.afterWrites([&] {
        pasted = true;
        // Read inside the callback, because the order matters at this very moment: a read after
        // the wait could find data that landed later.
        clipboardAtPaste = read("clip.data");
    });
    EXPECT_FALSE(pasted) << "the paste waits for wl-copy";
    ASSERT_TRUE(pumpUntil([&] { return pasted; }));
    EXPECT_EQ(clipboardAtPaste, "x") << "one type is kept: the plain text";
    // Each run of wl-copy logs its arguments as one line. Two lines in this order show that the
    // clear finished first and that no run was made for the HTML.
    EXPECT_EQ(read("writes.log"), "--clear\n--type text/plain\n");

    bool again = false;
    pasteboard.afterWrites([&] { again = true; });
    EXPECT_TRUE(again) << "nothing under way: at once";
}

} // namespace
