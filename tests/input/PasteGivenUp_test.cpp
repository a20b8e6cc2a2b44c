#include "input/Clipboard.h"
#include "input/PasteSimulator.h"

#include "doubles/InMemoryPasteboard.h"
#include "doubles/RecordingKeyboardSynthesizer.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

PasteboardItem textItem(const QByteArray& text)
{
    PasteboardItem item;
    item.setData(Pasteboard::plainTextType(), text);
    return item;
}

struct Fixture {
    RecordingKeyboardSynthesizer keyboard; // outlives the queue's pending steps
    VirtualMainQueue queue;
    InMemoryPasteboard pasteboard;
};

// A paste given up because the user held Shift all along typed nothing: giving the earlier
// clipboard back would leave the transcript nowhere to paste from by hand.
TEST(PasteGivenUp, aChordGivenUpForAHeldModifierLeavesTheTranscriptOnThePasteboard)
{
    Fixture f;
    f.pasteboard.changeByAnotherProgram({textItem("the user's clipboard")});
    f.keyboard.heldFlags = ModifierFlag::shift;
    Clipboard::pastePreservingClipboard(QStringLiteral("the transcript"));
    f.queue.advance(10.0);
    EXPECT_TRUE(f.keyboard.events.empty());
    ASSERT_EQ(f.pasteboard.items().size(), 1);
    EXPECT_EQ(f.pasteboard.items()[0].dataForType(Pasteboard::plainTextType()), QByteArray("the transcript"));
}

TEST(PasteGivenUp, aModifierReleasedInTimeStillPastesAndGivesTheClipboardBack)
{
    Fixture f;
    f.pasteboard.changeByAnotherProgram({textItem("the user's clipboard")});
    f.keyboard.heldFlags = ModifierFlag::shift;
    Clipboard::pastePreservingClipboard(QStringLiteral("the transcript"));
    f.queue.advance(0.5);
    f.keyboard.heldFlags = 0;
    f.queue.advance(0.02);
    EXPECT_EQ(f.keyboard.events.size(), 4);
    f.queue.advance(Clipboard::restoreDelay);
    EXPECT_EQ(f.pasteboard.items(), QList<PasteboardItem>{textItem("the user's clipboard")});
}

// Without key events nothing can be pasted by anyone; the clipboard comes back as ever.
TEST(PasteGivenUp, noKeyEventsStillGivesTheClipboardBack)
{
    Fixture f;
    f.pasteboard.changeByAnotherProgram({textItem("the user's clipboard")});
    f.keyboard.sourcesAvailable = false;
    Clipboard::pastePreservingClipboard(QStringLiteral("the transcript"));
    f.queue.advance(Clipboard::restoreDelay + 0.1);
    EXPECT_EQ(f.pasteboard.items(), QList<PasteboardItem>{textItem("the user's clipboard")});
}

} // namespace
