#include "input/Clipboard.h"
#include "input/PasteSimulator.h"

#include "support/DesktopTools.h"
#include "PasteboardConfirmation.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <vector>

using namespace platform;
using namespace desktoptest;

namespace {

// What other programs get for each content target of the clipboard.
QMap<QString, QByteArray> clipboardContents()
{
    static const QStringList protocol{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
    QMap<QString, QByteArray> contents;
    for (const QString& target : clipboardTargets()) {
        if (protocol.contains(target))
            continue;
        contents.insert(target, clipboardAsSeenByAnotherProgram(target).value_or("<unreadable>"));
    }
    return contents;
}

QByteArray pngImage()
{
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y, qRgba(x * 30, y * 50, 200, 100 + x * 10));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Paste and restore with the real clipboard and XTest, against a text window of another
// process that also owns the user's clipboard content beforehand. The logic's delays run on
// the virtual clock; only the other programs' answers are waited for.
class PasteAndRestoreDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.isUsable());
        previousPasteboard = ServiceSlot<Pasteboard>::tryGet();
        previousKeyboard = ServiceSlot<KeyboardSynthesizer>::tryGet();
        installPasteboard(&pasteboard);
        installKeyboardSynthesizer(&keyboard);
    }
    void TearDown() override
    {
        installPasteboard(previousPasteboard);
        installKeyboardSynthesizer(previousKeyboard);
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return out.fileName();
    }

    // A text window that owns a clipboard of plain text, HTML and a PNG image.
    std::unique_ptr<TextPad> startTextPadOwningRichClipboard()
    {
        auto pad = std::make_unique<TextPad>(dir.filePath("pad.txt"),
                                             QStringList{"text/plain=" + file("plain", "The user's own words, ünïcode ✓"),
                                                         "text/html=" + file("html", "<p>The <b>user's</b> own words</p>"),
                                                         "image/png=" + file("png", pngImage())});
        EXPECT_TRUE(pad->waitUntilReady());
        EXPECT_TRUE(waitFor([] { return clipboardTargets().contains("image/png"); }));
        return pad;
    }

    // Hands the text to the clipboard logic and runs the queue until the snapshot of the
    // clipboard came back, the transcript replaced it and the X server confirmed it ours (the
    // chord goes then).
    void deliver(const QString& text)
    {
        const qint64 before = pasteboard.changeCount();
        Clipboard::pastePreservingClipboard(text);
        ASSERT_TRUE(queue.runUntil([&] { return pasteboard.changeCount() != before; }));
        ASSERT_TRUE(writesConfirmed(queue, pasteboard));
    }

    // Lets the chord's 20 ms steps run, then waits for the window to show `text`.
    bool pastedInto(TextPad& pad, const QString& text)
    {
        queue.advance(0.1);
        return waitFor([&] { return pad.text() == text; });
    }

    QTemporaryDir dir;
    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    XTestKeyboard keyboard;
    Pasteboard* previousPasteboard = nullptr;
    KeyboardSynthesizer* previousKeyboard = nullptr;
};

TEST_F(PasteAndRestoreDesktop, pasteFromClipboardTypesTheClipboardIntoTheFocusedWindow)
{
    TextPad pad(dir.filePath("pad.txt"));
    ASSERT_TRUE(pad.waitUntilReady());
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("Pasted by the chord, ünïcode ✓")));
    PasteSimulator::pasteFromClipboard();
    EXPECT_TRUE(pastedInto(pad, QStringLiteral("Pasted by the chord, ünïcode ✓"))) << pad.text().toStdString();
    EXPECT_EQ(keyboard.heldModifierFlags(), 0u); // nothing left pressed
}

TEST_F(PasteAndRestoreDesktop, aModifierStillHeldByTheUserIsWaitedFor)
{
    TextPad pad(dir.filePath("pad.txt"));
    ASSERT_TRUE(pad.waitUntilReady());
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("after the release")));
    auto user = keyboard.createEventSource();
    ASSERT_TRUE(user->postKey(KeyCode::shift, true, 0)); // Control+Shift+V would not paste
    ASSERT_TRUE(waitFor([&] { return keyboard.heldModifierFlags() == ModifierFlag::shift; }));

    PasteSimulator::pasteFromClipboard();
    queue.advance(0.3);
    ASSERT_TRUE(user->postKey(KeyCode::shift, false, 0));
    ASSERT_TRUE(waitFor([&] { return keyboard.heldModifierFlags() == 0; }));
    EXPECT_TRUE(pastedInto(pad, "after the release")) << pad.text().toStdString();
}

TEST_F(PasteAndRestoreDesktop, pastePreservingClipboardGivesEveryTypeBackByteForByte)
{
    auto pad = startTextPadOwningRichClipboard();
    const QMap<QString, QByteArray> before = clipboardContents();
    ASSERT_TRUE(before.contains("text/html") && before.contains("UTF8_STRING")) << before.keys().join(' ').toStdString();
    ASSERT_EQ(before.value("image/png"), pngImage());

    deliver(QStringLiteral("dictated words"));
    ASSERT_TRUE(pastedInto(*pad, "dictated words")) << pad->text().toStdString();

    // Meanwhile the clipboard holds the transcript, marked for clipboard managers.
    const QStringList during = clipboardTargets();
    EXPECT_TRUE(during.contains("org.nspasteboard.TransientType")) << during.join(' ').toStdString();
    EXPECT_TRUE(during.contains("org.nspasteboard.AutoGeneratedType"));
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("dictated words"));

    // 1.5 s after the chord, which waited for the pad to ask for the clipboard's types (it
    // does not ask before it pastes).
    queue.advance(1.4 + PasteSimulator::pasteboardRequestWaitLimit);
    EXPECT_EQ(clipboardContents(), before);
}

TEST_F(PasteAndRestoreDesktop, aCopyByAnotherProgramWithinTheDelayIsKept)
{
    auto pad = startTextPadOwningRichClipboard();
    deliver(QStringLiteral("dictated"));
    const qint64 afterWrite = pasteboard.changeCount();
    ASSERT_TRUE(pastedInto(*pad, "dictated"));

    QProcess copier; // the user copies something in another program
    copier.start("xclip", {"-quiet", "-selection", "clipboard", "-i"});
    copier.write("copied meanwhile");
    copier.closeWriteChannel();
    ASSERT_TRUE(waitFor([&] { return pasteboard.changeCount() != afterWrite; }));

    queue.advance(1.4);
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("copied meanwhile"));
    copier.kill();
    copier.waitForFinished();
}

TEST_F(PasteAndRestoreDesktop, twoDeliveriesWithinTheDelayLeaveTheFirstTranscript)
{
    auto pad = startTextPadOwningRichClipboard();
    deliver(QStringLiteral("first"));
    ASSERT_TRUE(pastedInto(*pad, "first"));
    queue.advance(0.4); // 0.5 s after the first
    deliver(QStringLiteral(" second"));
    ASSERT_TRUE(pastedInto(*pad, "first second"));

    queue.advance(0.9); // the first restore is due: the clipboard changed, so it is skipped
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray(" second"));

    queue.advance(0.5); // the second restore writes back what it found: the first transcript
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("first"));
    EXPECT_TRUE(clipboardTargets().contains("org.nspasteboard.TransientType"));
    EXPECT_FALSE(clipboardTargets().contains("image/png"));
}

// The X key codes held down on the server right now.
std::vector<int> keysHeldOnTheServer(Display* display)
{
    char keys[32];
    XQueryKeymap(display, keys);
    std::vector<int> held;
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            held.push_back(code);
    }
    return held;
}

// A process that dies right after it began a paste must not leave Control (or V, repeating)
// held on the desktop.
TEST(PasteChordDesktop, aKillRightAfterTheChordBeganLeavesNoKeyHeld)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(keysHeldOnTheServer(display).empty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            XTestKeyboard keyboard;
            installKeyboardSynthesizer(&keyboard);
            VirtualMainQueue queue;
            PasteSimulator::pasteFromClipboard();
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const bool released = waitFor([&] { return keysHeldOnTheServer(display).empty(); }, 5000);
    const std::vector<int> held = keysHeldOnTheServer(display);
    // Whatever the outcome, the desktop is left clean for the tests after this one.
    for (int code : held)
        XTestFakeKeyEvent(display, unsigned(code), False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(released) << "X key code " << (held.empty() ? 0 : held.front()) << " still held";
}

} // namespace
