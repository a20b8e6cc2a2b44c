#include "input/Clipboard.h"

#include "support/DesktopTools.h"
#include "PasteboardConfirmation.h"
#include "ScriptedSelectionOwner.h"
#include "SelectionOwnerLog.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/X11SelectionReader.h"
#include "platform/linux/x11/XTestKeyboard.h"
#include "support/StatusNotifierHost.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

using namespace platform;
using namespace desktoptest;
using Answer = ScriptedSelectionOwner::Answer;

namespace {

// One clipboard manager of the desktop, as its Debian package runs it, in a home of its own.
struct Manager {
    const char* name;
    QString program;
    QStringList arguments;
    // Shown as a status icon of the XEmbed tray (GTK's status icons): a tray runs for it.
    bool wantsTray;
    // Whether the manager's history holds a transcript after the rounds: what it honours of our
    // marks, as measured (xfce4-clipman 1.6.2 and parcellite 1.2.1 honour none of them).
    bool keepsTranscripts;
    // The bus name it takes once it runs; empty for one without.
    QString busName;
};

void PrintTo(const Manager& manager, std::ostream* out) { *out << manager.name; }

// The files a manager wrote under its home, read whole: its history on disk.
QByteArray everythingWrittenUnder(const QString& folder)
{
    QByteArray all;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

class ClipboardManagersDesktop : public ::testing::TestWithParam<Manager> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(GetParam().program).isEmpty())
            GTEST_SKIP() << GetParam().program.toStdString() << " is not installed";
        ASSERT_TRUE(keyboard.isUsable());
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(owners.isRunning());
        previousPasteboard = ServiceSlot<Pasteboard>::tryGet();
        previousKeyboard = ServiceSlot<KeyboardSynthesizer>::tryGet();
        installPasteboard(&pasteboard);
        installKeyboardSynthesizer(&keyboard);
        environment = bus.applicationEnvironment(home.path());
        // A window manager, as on a desktop: a manager's notice or window does not take the
        // keyboard from the window the user types in.
        windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(waitFor([] {
            const auto out = runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return out && out->contains("window id");
        })) << "openbox did not start";
        if (GetParam().wantsTray)
            startTray();
        startManager();
    }
    void TearDown() override
    {
        stop(manager);
        stop(tray);
        if (windowManager.state() != QProcess::NotRunning) {
            stop(windowManager);
            // Left on the root window, they would make later tests' programs look for it.
            runTool("xprop", {"-root", "-remove", "_NET_SUPPORTED", "-remove", "_NET_SUPPORTING_WM_CHECK", "-remove",
                              "_NET_ACTIVE_WINDOW"});
        }
        installPasteboard(previousPasteboard);
        installKeyboardSynthesizer(previousKeyboard);
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    void startTray()
    {
        const QString trayer = QStandardPaths::findExecutable("trayer");
        ASSERT_FALSE(trayer.isEmpty()) << "trayer is not installed";
        tray.setProcessEnvironment(environment);
        tray.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
        ASSERT_TRUE(waitFor([] { return selectionOwned("_NET_SYSTEM_TRAY_S0"); }, 20000)) << "the tray did not start";
    }

    static bool selectionOwned(const QByteArray& name)
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const xcb_atom_t atom = internAtom(connection, name);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        xcb_disconnect(connection);
        return owned;
    }

    // Started and ready: it has looked at a copy made after its start (parcellite polls, the
    // others follow the owner changes).
    void startManager()
    {
        manager.setProcessEnvironment(environment);
        manager.setProcessChannelMode(QProcess::MergedChannels);
        manager.start(GetParam().program, GetParam().arguments);
        ASSERT_TRUE(manager.waitForStarted(10000));
        // One that watches the clipboard only once it is on the bus would miss an earlier copy.
        if (!GetParam().busName.isEmpty()) {
            ASSERT_TRUE(waitFor(
                [&] {
                    return runToolIn({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                      GetParam().busName})
                        .value_or("")
                        .contains("true");
                },
                60000))
                << GetParam().name << " did not take " << GetParam().busName.toStdString();
        }
        ScriptedSelectionOwner probe({{"UTF8_STRING", {Answer::bytes, "probe"}}, {"text/plain", {Answer::bytes, "probe"}}});
        const bool read = waitFor([&] { return !probe.requests().isEmpty(); }, 60000);
        ASSERT_TRUE(read) << GetParam().name
                          << " never looked at the clipboard (asked for: " << probe.requests().join(' ').toStdString()
                          << "); its output: " << manager.readAll().toStdString();
    }

    // The content other programs are given for a target of the clipboard now.
    static QByteArray clipboardNow(const QString& target)
    {
        return clipboardAsSeenByAnotherProgram(target).value_or("<unreadable>");
    }

    bool historyHolds(const QByteArray& text)
    {
        if (QByteArray(GetParam().name) == "copyq") {
            const int items = runToolIn({GetParam().program, "count"}).value_or("0").trimmed().toInt();
            for (int row = 0; row < items; ++row) {
                if (runToolIn({GetParam().program, "read", QString::number(row)}).value_or("").contains(text))
                    return true;
            }
            return false;
        }
        if (QByteArray(GetParam().name) == "klipper") {
            const auto history = runToolIn({"gdbus", "call", "--session", "--dest", "org.kde.klipper", "--object-path",
                                            "/klipper", "--method", "org.kde.klipper.klipper.getClipboardHistoryMenu"});
            return history && history->contains(text);
        }
        // The others keep their history in files, written as it changes (parcellite) or when
        // they quit (xfce4-clipman).
        stop(manager);
        return everythingWrittenUnder(home.path()).contains(text);
    }

    std::optional<QByteArray> runToolIn(const QStringList& command)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(command.first(), command.mid(1));
        if (!waitFor([&] { return process.state() == QProcess::NotRunning; }))
            return std::nullopt;
        return process.exitCode() == 0 ? std::optional(process.readAllStandardOutput()) : std::nullopt;
    }

    QTemporaryDir home;
    QTemporaryDir dir;
    StatusNotifierHost bus;
    QProcessEnvironment environment;
    QProcess windowManager;
    QProcess tray;
    QProcess manager;
    SelectionOwnerLog owners;
    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    XTestKeyboard keyboard;
    Pasteboard* previousPasteboard = nullptr;
    KeyboardSynthesizer* previousKeyboard = nullptr;
};

// parcellite looks at the clipboard twice a second: what it is to see has to stay that long in
// real time, not only on the logic's virtual clock. This process keeps answering meanwhile.
void letRealTimePass(int ms)
{
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

struct RoundOutcome {
    bool pasted = false;
    bool restored = false;
    bool ownerAlways = false;
    QString detail;
};

// Rounds of a user's copy (text and HTML, of another program) followed by a dictation: the
// transcript lands in the text window, the user's text and HTML come back, and the clipboard
// never goes without an owner on the way, whatever the manager does meanwhile.
TEST_P(ClipboardManagersDesktop, theTranscriptLandsAndTheUsersTextAndHtmlComeBackEveryRound)
{
    TextPad pad(dir.filePath("pad.txt"));
    ASSERT_TRUE(pad.waitUntilReady());
    std::optional<QByteArray> found;
    ASSERT_TRUE(waitFor([&] {
        found = runTool("xdotool", {"search", "--onlyvisible", "--name", "^vantu test textpad$"});
        return found && !found->trimmed().isEmpty();
    }));
    const QString padWindow = QString::fromUtf8(found->trimmed().split('\n').first());
    constexpr int rounds = 5;
    QString typed;
    QList<RoundOutcome> outcomes;
    QList<QByteArray> transcripts;
    for (int round = 1; round <= rounds; ++round) {
        RoundOutcome outcome;
        const QByteArray text = "The user's words of round " + QByteArray::number(round) + " ✓";
        const QByteArray html = "<p>The <b>user's</b> words of round " + QByteArray::number(round) + "</p>";
        auto user = std::make_unique<ScriptedSelectionOwner>(
            QList<QPair<QByteArray, Answer>>{{"UTF8_STRING", {Answer::bytes, text}},
                                             {"text/plain", {Answer::bytes, text}},
                                             {"text/html", {Answer::bytes, html}}});
        // The manager has seen the copy (and done with it what it does) before the dictation.
        ASSERT_TRUE(waitFor([&] { return clipboardNow("UTF8_STRING") == text; }));
        const QByteArray htmlBefore = clipboardNow("text/html");
        letRealTimePass(1200); // the user copies, then starts dictating
        const qsizetype logStart = owners.size();

        // The user goes back to the window they type in.
        ASSERT_TRUE(runTool("xdotool", {"windowactivate", "--sync", padWindow}));
        const QByteArray transcript = "dictated in round " + QByteArray::number(round) + " ";
        transcripts << transcript;
        const qint64 before = pasteboard.changeCount();
        Clipboard::pastePreservingClipboard(QString::fromUtf8(transcript));
        ASSERT_TRUE(queue.runUntil([&] { return pasteboard.changeCount() != before; }));
        ASSERT_TRUE(writesConfirmed(queue, pasteboard));
        typed += QString::fromUtf8(transcript);
        // The chord waits, on the clock, for the window to ask for the clipboard's types (the
        // text pad asks only when it pastes); the clock moves along with real time meanwhile.
        outcome.pasted = waitFor([&] {
            queue.advance(0.002);
            return pad.text() == typed;
        });
        if (!outcome.pasted) {
            outcome.detail += " the window holds \"" + pad.text() + "\";";
            typed = pad.text();
        }

        // The transcript stays on the clipboard for the restore delay in real time as well.
        letRealTimePass(int(Clipboard::restoreDelay * 1000));
        queue.advance(Clipboard::restoreDelay);
        // Undoing a manager's copy of the transcript means reading it from the manager first.
        outcome.restored = waitFor(
            [&] {
                queue.runUntilIdle();
                return clipboardNow("UTF8_STRING") == text && clipboardNow("text/html") == html;
            },
            10000);
        if (!outcome.restored)
            outcome.detail += " after the restore the clipboard holds \"" + QString::fromUtf8(clipboardNow("UTF8_STRING"))
                              + "\" with HTML \"" + QString::fromUtf8(clipboardNow("text/html")) + "\" (before: HTML \""
                              + QString::fromUtf8(htmlBefore) + "\");";
        outcome.ownerAlways = !owners.wentWithoutOwnerSince(logStart);
        outcome.detail += " owners: " + owners.describeSince(logStart);
        outcomes << outcome;
        user.reset();
    }

    for (int i = 0; i < outcomes.size(); ++i) {
        const RoundOutcome& o = outcomes[i];
        std::printf("%-14s round %d: pasted %-3s restored %-3s never ownerless %-3s%s\n", GetParam().name, i + 1,
                    o.pasted ? "yes" : "NO", o.restored ? "yes" : "NO", o.ownerAlways ? "yes" : "NO",
                    o.detail.toUtf8().constData());
        EXPECT_TRUE(o.pasted) << "round " << i + 1 << ":" << o.detail.toStdString();
        EXPECT_TRUE(o.restored) << "round " << i + 1 << ":" << o.detail.toStdString();
        EXPECT_TRUE(o.ownerAlways) << "round " << i + 1 << ":" << o.detail.toStdString();
    }

    bool kept = false;
    for (const QByteArray& transcript : transcripts)
        kept = kept || historyHolds(transcript.trimmed());
    // What the user copied last is there: the history is read where the manager keeps it.
    const bool keptUsersCopy = historyHolds("words of round " + QByteArray::number(rounds));
    std::printf("%-14s history holds a transcript: %s, the user's copy: %s\n", GetParam().name, kept ? "yes" : "no",
                keptUsersCopy ? "yes" : "no");
    EXPECT_TRUE(keptUsersCopy);
    EXPECT_EQ(kept, GetParam().keepsTranscripts);
}

INSTANTIATE_TEST_SUITE_P(Managers, ClipboardManagersDesktop,
                         ::testing::Values(Manager{"xfce4clipman", "xfce4-clipman", {}, true, true, {}},
                                           Manager{"klipper", "klipper", {}, false, false, "org.kde.klipper"},
                                           Manager{"parcellite", "parcellite", {}, true, true, {}},
                                           Manager{"copyq", "copyq", {}, false, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
