#include "support/DesktopTools.h"
#include "ScriptedSelectionOwner.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/X11SelectionReader.h"
#include "platform/linux/x11/XcbReply.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

using namespace platform;
using namespace desktoptest;
using Answer = ScriptedSelectionOwner::Answer;

namespace {

const QString keeperProgram = QStringLiteral(VANTU_CLIPBOARD_KEEPER);

// Processes of this user running the keeper program.
QList<qint64> keeperProcesses()
{
    QList<qint64> found;
    const QString program = QFileInfo(keeperProgram).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() == program)
            found.append(pid);
    }
    return found;
}

// The window that owns CLIPBOARD now, for a failure's message.
QString clipboardOwner()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QString text = "no X connection";
    if (!xcb_connection_has_error(connection)) {
        const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
        XcbReply<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr)};
        text = owner ? QString("window 0x%1").arg(owner->owner, 0, 16) : QString("unknown");
    }
    xcb_disconnect(connection);
    return text;
}

QMap<QString, QByteArray> clipboardContents()
{
    QMap<QString, QByteArray> contents;
    for (const QString& target : clipboardTargets()) {
        if (target != "TARGETS" && target != "MULTIPLE" && target != "TIMESTAMP" && target != "SAVE_TARGETS")
            contents.insert(target, clipboardAsSeenByAnotherProgram(target).value_or("<unreadable>"));
    }
    return contents;
}

// What the pasteboard does at quit so the clipboard outlives the application, against a real X
// server: the application's part runs in this process, the keeper is the real program.
class ClipboardAfterQuitDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keeperProcesses().isEmpty());
        previousPasteboard = ServiceSlot<Pasteboard>::tryGet();
        installPasteboard(&pasteboard);
    }
    void TearDown() override
    {
        installPasteboard(previousPasteboard);
        // A keeper left by a failed test would fail the next one's first check.
        for (const qint64 pid : keeperProcesses())
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        for (QProcess* process : {&copier, &selector}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    bool keepContentsAfterExit(Pasteboard& which)
    {
        bool done = false;
        which.keepContentsAfterExit([&done] { done = true; });
        return waitFor([&] {
            queue.runUntilIdle();
            return done;
        });
    }

    // The user copies something in another program.
    void copyInAnotherProgram(const QByteArray& text)
    {
        copier.start("xclip", {"-quiet", "-selection", "clipboard", "-i", textFile("copied", text)});
    }

    // The user selects text in another program (PRIMARY).
    void selectInAnotherProgram(const QByteArray& text)
    {
        selector.start("xclip", {"-quiet", "-selection", "primary", "-i", textFile("selected", text)});
    }

    VirtualMainQueue queue;
    QtPasteboard pasteboard{QClipboard::Clipboard, keeperProgram};
    QtPasteboard selection{QClipboard::Selection, keeperProgram};
    Pasteboard* previousPasteboard = nullptr;
    // xclip reads the text from a file, so it takes the selection as soon as it runs, with no pipe
    // of ours to drain first.
    QString textFile(const QString& name, const QByteArray& text)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        return path;
    }

    QTemporaryDir files;
    QProcess copier;
    QProcess selector;
};

TEST_F(ClipboardAfterQuitDesktop, withoutAManagerAKeeperServesEverySelectionAndTypeUntilOthersTakeThem)
{
    // An image larger than one request, so the keeper hands it out in increments.
    QByteArray image(700 * 1024, Qt::Uninitialized);
    for (char& byte : image)
        byte = char(QRandomGenerator::global()->bounded(256));
    PasteboardItem item;
    item.setData("text/plain", QStringLiteral("The user's own words, ünïcode ✓").toUtf8());
    item.setData("text/html", "<p>The <b>user's</b> own words</p>");
    item.setData("image/png", image);
    ASSERT_TRUE(pasteboard.writeObjects({item}));
    ASSERT_TRUE(selection.setString(QStringLiteral("lent to a terminal")));
    const QMap<QString, QByteArray> before = clipboardContents();
    ASSERT_TRUE(before.contains("UTF8_STRING") && before.contains("text/html")) << before.keys().join(' ').toStdString();

    ASSERT_TRUE(keepContentsAfterExit(pasteboard));
    ASSERT_TRUE(keepContentsAfterExit(selection));
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard()); // keepers took both over
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
    EXPECT_EQ(runTool("xclip", {"-selection", "primary", "-o"}), QByteArray("lent to a terminal"));
    ASSERT_EQ(keeperProcesses().size(), 2);
    EXPECT_EQ(clipboardContents(), before);
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("image/png"), image);

    copyInAnotherProgram("copied later");
    std::optional<QByteArray> seen;
    int reads = 0;
    int unanswered = 0;
    QElapsedTimer sinceCopy;
    sinceCopy.start();
    ASSERT_TRUE(waitFor([&] {
        seen = clipboardAsSeenByAnotherProgram("UTF8_STRING");
        ++reads;
        unanswered += seen ? 0 : 1;
        return seen == QByteArray("copied later");
    })) << "last seen: "
        << (seen ? seen->toStdString() : std::string("nothing (xclip -o failed or hung)")) << "; " << reads << " reads in "
        << sinceCopy.elapsed() << " ms, " << unanswered << " without an answer"
        << "; owner: " << clipboardOwner().toStdString() << "; keepers: " << keeperProcesses().size() << "; copier state "
        << copier.state() << ", exit " << copier.exitCode() << ", said \"" << copier.readAllStandardError().toStdString()
        << copier.readAllStandardOutput().toStdString() << "\"";
    EXPECT_TRUE(waitFor([] { return keeperProcesses().size() == 1; })); // PRIMARY's is still needed
    selectInAnotherProgram("selected later");
    EXPECT_TRUE(waitFor([] { return keeperProcesses().isEmpty(); }));
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), QByteArray("copied later"));
}

TEST_F(ClipboardAfterQuitDesktop, nothingIsKeptWhenTheClipboardIsAnotherProgramsAlready)
{
    ASSERT_TRUE(pasteboard.setString("ours first"));
    copyInAnotherProgram("theirs now");
    ASSERT_TRUE(waitFor([] { return clipboardAsSeenByAnotherProgram("UTF8_STRING") == QByteArray("theirs now"); }));
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }));

    ASSERT_TRUE(keepContentsAfterExit(pasteboard));
    EXPECT_TRUE(keeperProcesses().isEmpty());
}

// A running clipboard manager is given the content by Qt as the application object goes
// (SAVE_TARGETS); no keeper of ours competes with it.
TEST_F(ClipboardAfterQuitDesktop, withAClipboardManagerNoKeeperIsStarted)
{
    ScriptedSelectionOwner manager({}, true, "CLIPBOARD_MANAGER");
    ASSERT_TRUE(pasteboard.setString("for the manager"));
    ASSERT_TRUE(keepContentsAfterExit(pasteboard));
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    EXPECT_TRUE(keeperProcesses().isEmpty());
}

} // namespace
