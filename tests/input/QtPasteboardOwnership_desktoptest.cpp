#include "platform/linux/x11/QtPasteboard.h"

#include "support/DesktopTools.h"
#include "PasteboardConfirmation.h"
#include "ScriptedSelectionOwner.h"
#include "SelectionOwnerLog.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace desktoptest;
using Answer = ScriptedSelectionOwner::Answer;

namespace {

PasteboardItem textItem(const QByteArray& text)
{
    PasteboardItem item;
    item.setData("text/plain", text);
    return item;
}

// Who owns the clipboard after our writes, as the X server says, against other programs that
// take it at the worst moments.
class QtPasteboardOwnershipDesktop : public ::testing::Test {
protected:
    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    SelectionOwnerLog owners;
};

// Another program took the clipboard an instant before our write, and this process has not
// seen it yet: Qt's timestamp is older than that program's, so the server ignores the first
// write. The paste must not go before the transcript is really there.
TEST_F(QtPasteboardOwnershipDesktop, aWriteRightAfterAnotherProgramsCopyEndsOurs)
{
    ASSERT_TRUE(owners.isRunning());
    ASSERT_TRUE(pasteboard.writeObjects({textItem("older of ours")}));
    ASSERT_TRUE(writesConfirmed(queue, pasteboard));
    ScriptedSelectionOwner other({{"UTF8_STRING", {Answer::bytes, "the other program's"}}});
    ASSERT_TRUE(other.ownsClipboard()); // taken, and not yet seen by this process
    const qsizetype logStart = owners.size();
    ASSERT_TRUE(pasteboard.writeObjects({textItem("the transcript")}));
    ASSERT_TRUE(writesConfirmed(queue, pasteboard));
    EXPECT_FALSE(other.ownsClipboard());
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("the transcript"));
    EXPECT_FALSE(owners.wentWithoutOwnerSince(logStart)) << owners.describeSince(logStart).toStdString();
}

// A copy the user makes after our write was confirmed is theirs: the confirmation of that
// write must not take the clipboard back.
TEST_F(QtPasteboardOwnershipDesktop, aCopyMadeAfterTheConfirmationIsLeftAlone)
{
    ASSERT_TRUE(pasteboard.writeObjects({textItem("the restored content")}));
    // The server has answered, but this process has not looked at the answer yet when the user
    // copies something.
    ASSERT_TRUE(
        waitFor([&] { return clipboardAsSeenByAnotherProgram("UTF8_STRING") == QByteArray("the restored content"); }));
    ScriptedSelectionOwner user({{"UTF8_STRING", {Answer::bytes, "copied by the user"}}});
    // Confirmed (made again, had it been taken for a failed one): what it did is done.
    ASSERT_TRUE(writesConfirmed(queue, pasteboard));
    EXPECT_TRUE(user.ownsClipboard());
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("copied by the user"));
}

} // namespace
