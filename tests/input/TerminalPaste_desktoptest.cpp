#include "input/Clipboard.h"

#include "DesktopTools.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;
using namespace desktoptest;

namespace {

std::optional<QByteArray> selectionAsSeenByAnotherProgram(const char* selection)
{
    return runTool("xclip", {"-selection", selection, "-t", "UTF8_STRING", "-o"});
}

// Another program owns the selection with this text (xclip stays until someone else takes it).
bool ownedByAnotherProgram(const char* selection, const QByteArray& text)
{
    QProcess xclip;
    xclip.start("xclip", {"-selection", selection, "-i"});
    xclip.write(text);
    xclip.closeWriteChannel();
    if (!waitFor([&] { return xclip.state() == QProcess::NotRunning; }))
        return false;
    return waitFor([&] { return selectionAsSeenByAnotherProgram(selection) == text; });
}

struct TerminalCase {
    const char* name;
    const char* program;
    QStringList arguments; // the command to run follows them
    const char* windowClass;
    bool pastesPrimary;
};

struct Desktop {
    const char* name;
    bool windowManager;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const Desktop& d, std::ostream* out) { *out << d.name; }

// A real terminal emulator running `cat > file` receives a dictation: the chord it answers to
// is chosen by its window, and the user's clipboard (and PRIMARY, where the terminal pastes
// that) comes back afterwards. With a window manager the active window says which window
// gets the keys; without one the input focus does.
class TerminalPasteDesktop : public ::testing::TestWithParam<std::tuple<TerminalCase, Desktop>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.isUsable());
        previousPasteboard = ServiceSlot<Pasteboard>::tryGet();
        previousSelection = selectionPasteboard();
        previousKeyboard = ServiceSlot<KeyboardSynthesizer>::tryGet();
        installPasteboard(&pasteboard);
        installSelectionPasteboard(&selection);
        installKeyboardSynthesizer(&keyboard);
        if (std::get<1>(GetParam()).windowManager) {
            windowManager.start("openbox", {"--sm-disable"});
            ASSERT_TRUE(waitFor([] {
                const auto out = runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                return out && out->contains("window id");
            })) << "openbox did not start";
        }
    }
    void TearDown() override
    {
        terminal.kill();
        terminal.waitForFinished();
        // Ended by SIGTERM, the window manager takes its properties off the root window; left
        // there, they would make the programs of later tests look for a window manager.
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            if (!windowManager.waitForFinished(5000)) {
                windowManager.kill();
                windowManager.waitForFinished();
            }
            // Whatever it did not take off itself (ended before it could) goes too.
            runTool("xprop", {"-root", "-remove", "_NET_SUPPORTED", "-remove", "_NET_SUPPORTING_WM_CHECK", "-remove",
                              "_NET_ACTIVE_WINDOW"});
        }
        installPasteboard(previousPasteboard);
        installSelectionPasteboard(previousSelection);
        installKeyboardSynthesizer(previousKeyboard);
    }

    // Starts the terminal with `cat > file` inside (characters handed on as they come) and
    // gives it the keyboard.
    bool startTerminal(const TerminalCase& c)
    {
        output = dir.filePath("received");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C.UTF-8");
        terminal.setProcessEnvironment(env);
        terminal.start(c.program, QStringList(c.arguments)
                                      << "sh" << "-c" << "stty -icanon -echo && exec cat > \"$0\"" << output);
        if (!waitFor([&] { return QFile::exists(output); }, 20000))
            return false;
        std::optional<QByteArray> found;
        if (!waitFor([&] {
                found = runTool("xdotool", {"search", "--onlyvisible", "--class", c.windowClass});
                return found && !found->trimmed().isEmpty();
            }, 20000))
            return false;
        window = QString::fromUtf8(found->trimmed().split('\n').first());
        const QString how = std::get<1>(GetParam()).windowManager ? "windowactivate" : "windowfocus";
        return runTool("xdotool", {how, "--sync", window}).has_value();
    }

    QByteArray received() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    QtPasteboard selection{QClipboard::Selection};
    XTestKeyboard keyboard;
    QProcess windowManager;
    QProcess terminal;
    QString output;
    QString window;
    Pasteboard* previousPasteboard = nullptr;
    Pasteboard* previousSelection = nullptr;
    KeyboardSynthesizer* previousKeyboard = nullptr;
};

TEST_P(TerminalPasteDesktop, theTerminalReceivesTheExactTranscriptAndTheSelectionsComeBack)
{
    const TerminalCase& c = std::get<0>(GetParam());
    ASSERT_TRUE(startTerminal(c)) << c.program << " did not start or take the keyboard";
    ASSERT_TRUE(ownedByAnotherProgram("clipboard", "the user's clipboard"));
    ASSERT_TRUE(ownedByAnotherProgram("primary", "the user's selection"));

    const QString transcript = QStringLiteral("Dictated into a terminal, ünïcode ✓");
    Clipboard::pastePreservingClipboard(transcript);
    // The snapshots of the other programs' clipboard (and selection, for a terminal that pastes
    // it) come back from worker threads before the chord goes out.
    EXPECT_TRUE(waitFor([&] {
        queue.runUntilIdle();
        return received() == transcript.toUtf8();
    })) << "received: \"" << received().toStdString() << "\"";
    queue.advance(0.1); // the chord's moments are the X server's; the logic's clock just moves on

    queue.advance(1.5);
    EXPECT_EQ(selectionAsSeenByAnotherProgram("clipboard"), QByteArray("the user's clipboard"));
    EXPECT_EQ(selectionAsSeenByAnotherProgram("primary"), QByteArray("the user's selection"));
    if (c.pastesPrimary)
        EXPECT_GE(selection.changeCount(), 2); // lent and given back
    else
        EXPECT_EQ(selection.changeCount(), 1); // only the other program's selection
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPasteDesktop,
    ::testing::Combine(::testing::Values(TerminalCase{"xterm", "xterm", {"-u8", "-e"}, "XTerm", true},
                                         TerminalCase{"xfce4terminal", "xfce4-terminal", {"--disable-server", "-x"},
                                                      "Xfce4-terminal", false}),
                       ::testing::Values(Desktop{"withoutWindowManager", false}, Desktop{"withOpenbox", true})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
