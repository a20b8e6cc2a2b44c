#include "input/Clipboard.h"

#include "support/DesktopTools.h"
#include "PasteboardConfirmation.h"
#include "ScriptedSelectionOwner.h"
#include "doubles/RecordingKeyboardSynthesizer.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/linux/x11/QtPasteboard.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace desktoptest;
using Answer = ScriptedSelectionOwner::Answer;

namespace {

// The snapshot of another program's clipboard against a real X server, with an owner that
// answers as each test scripts it. The logic's delays run on the virtual clock.
class ClipboardSnapshotDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousPasteboard = ServiceSlot<Pasteboard>::tryGet();
        installPasteboard(&pasteboard);
    }
    void TearDown() override { installPasteboard(previousPasteboard); }

    // The owner took the clipboard, and this process has seen it do so (a change of its own).
    bool seenTakingTheClipboard(qint64 countBefore)
    {
        return waitFor([&] { return pasteboard.changeCount() != countBefore; });
    }

    // Runs the queue until the transcript has replaced the owner's content.
    bool transcriptWritten(qint64 countBefore)
    {
        return queue.runUntil([&] { return pasteboard.changeCount() != countBefore; });
    }

    RecordingKeyboardSynthesizer keyboard;
    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    Pasteboard* previousPasteboard = nullptr;
};

struct UnreadableType {
    const char* name;
    Answer::Kind kind;
};

class ClipboardSnapshotUnreadableType : public ClipboardSnapshotDesktop,
                                        public ::testing::WithParamInterface<UnreadableType> {};

// The restore used to offer such a type with no bytes, and a target that prefers HTML then
// pasted nothing.
TEST_P(ClipboardSnapshotUnreadableType, isLeftOutOfTheRestoredClipboard)
{
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001");
    const qint64 initial = pasteboard.changeCount();
    ScriptedSelectionOwner owner({{"UTF8_STRING", {Answer::bytes, "The user's words ✓"}},
                                  {"image/png", {Answer::bytes, png}},
                                  {"text/html", {GetParam().kind, {}}}});
    ASSERT_TRUE(seenTakingTheClipboard(initial));
    const qint64 before = pasteboard.changeCount();
    Clipboard::pastePreservingClipboard(QStringLiteral("dictated"));
    if (GetParam().kind == Answer::silence) {
        ASSERT_TRUE(waitFor([&] { return owner.requests().contains("text/html"); }));
        queue.advance(Clipboard::snapshotTimeLimit);
    }
    ASSERT_TRUE(transcriptWritten(before));
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("dictated"));

    queue.advance(Clipboard::restoreDelay);
    const QStringList restored = clipboardTargets();
    EXPECT_FALSE(restored.contains("text/html")) << restored.join(' ').toStdString();
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QStringLiteral("The user's words ✓").toUtf8());
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("image/png"), png);
}

INSTANTIATE_TEST_SUITE_P(Owner, ClipboardSnapshotUnreadableType,
                         ::testing::Values(UnreadableType{"refused", Answer::refusal},
                                           UnreadableType{"neverAnswered", Answer::silence}),
                         [](const auto& info) { return std::string(info.param.name); });

// The snapshot used to wait on the main thread for each type in turn (Qt's time-out each).
TEST_F(ClipboardSnapshotDesktop, anOwnerThatNeverAnswersHoldsNeitherTheCallNorTheMainThread)
{
    const qint64 initial = pasteboard.changeCount();
    ScriptedSelectionOwner owner({{"UTF8_STRING", {Answer::bytes, "never given"}}}, /*answersTargets=*/false);
    ASSERT_TRUE(seenTakingTheClipboard(initial));
    const qint64 before = pasteboard.changeCount();
    Clipboard::pastePreservingClipboard(QStringLiteral("dictated"));
    // Back from the call while the owner still sits on the request: nothing taken or pasted yet.
    ASSERT_TRUE(waitFor([&] { return owner.requests().contains("TARGETS"); }));
    EXPECT_EQ(pasteboard.changeCount(), before);
    EXPECT_TRUE(owner.ownsClipboard());
    EXPECT_TRUE(keyboard.events.isEmpty());

    // The time limit runs on the main queue: then the paste goes ahead without the snapshot.
    queue.advance(Clipboard::snapshotTimeLimit);
    ASSERT_TRUE(transcriptWritten(before));
    ASSERT_TRUE(writesConfirmed(queue, pasteboard));
    EXPECT_FALSE(owner.ownsClipboard());
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("dictated"));
    EXPECT_FALSE(keyboard.events.isEmpty());

    queue.advance(Clipboard::restoreDelay);
    EXPECT_EQ(clipboardTargets(), QStringList()); // nothing was read, so nothing comes back
}

} // namespace
