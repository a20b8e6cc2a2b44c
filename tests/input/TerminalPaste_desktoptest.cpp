#include "input/Clipboard.h"

#include "support/DesktopTools.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include "platform/KeyCodes.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>
#include <unistd.h>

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

// How a terminal is given the command it runs.
enum class CommandStyle {
    arguments, // the command's words follow the terminal's arguments
    oneString, // the command is one string the terminal splits itself
    emacsLisp, // no terminal: Emacs, with a buffer that writes itself to the file on each change
};

struct TerminalCase {
    const char* name;
    QStringList program; // with the arguments before the command
    CommandStyle style;
    const char* windowClass; // as xdotool searches it
    bool pastesPrimary;
};

struct Desktop {
    const char* name;
    bool windowManager;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

std::string chordName(const PasteChord& chord)
{
    std::string name;
    for (quint16 modifier : chord.modifierKeys)
        name += modifier == KeyCode::control ? "Control+" : modifier == KeyCode::shift ? "Shift+" : "?+";
    name += chord.key == KeyCode::v ? "V" : chord.key == KeyCode::insert ? "Insert" : "?";
    if (chord.pastesSelection)
        name += " (PRIMARY)";
    return name;
}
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
        // The terminal's own group: gnome-terminal and kgx leave a server process and a bus
        // behind their launcher.
        if (terminal.processId() > 0)
            ::kill(-pid_t(terminal.processId()), SIGKILL);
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

    // Starts the terminal with `cat > file` inside, the terminal's line discipline raw so that
    // every byte the terminal sends arrives as it is, and gives it the keyboard.
    bool startTerminal(const TerminalCase& c)
    {
        output = dir.filePath("received");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C.UTF-8");
        env.insert("GDK_BACKEND", "x11");
        env.insert("HOME", dir.path()); // no settings of earlier runs
        terminal.setProcessEnvironment(env);
        terminal.setChildProcessModifier([] { setsid(); });
        const QString shell = QStringLiteral("stty raw -echo -iexten && exec cat > \"$0\"");
        QStringList command = c.program.mid(1);
        switch (c.style) {
        case CommandStyle::arguments:
            command << "sh"
                    << "-c" << shell << output;
            break;
        case CommandStyle::oneString:
            command << QStringLiteral("sh -c 'stty raw -echo -iexten && exec cat > %1'").arg(output);
            break;
        case CommandStyle::emacsLisp:
            command << "--eval"
                    << QStringLiteral(
                           "(progn (switch-to-buffer (get-buffer-create \"dictated\"))"
                           " (add-hook 'after-change-functions (lambda (&rest _) (write-region (point-min)"
                           " (point-max) \"%1\" nil 'silent)) nil t) (write-region \"\" nil \"%1\" nil 'silent))")
                           .arg(output);
            break;
        }
        // Each in a session bus of its own: programs that find none start one that outlives them.
        terminal.start("dbus-run-session", QStringList{"--", c.program.first()} + command);
        // Emacs or a terminal and its shell may take far longer than alone on a loaded two-core
        // machine; a passing run does not wait for the limit.
        if (!waitFor([&] { return QFile::exists(output); }, startLimitMs))
            return false;
        std::optional<QByteArray> found;
        if (!waitFor(
                [&] {
                    found = runTool("xdotool", {"search", "--onlyvisible", "--class", c.windowClass});
                    return found && !found->trimmed().isEmpty();
                },
                startLimitMs))
            return false;
        window = QString::fromUtf8(found->trimmed().split('\n').first());
        const QString how = std::get<1>(GetParam()).windowManager ? "windowactivate" : "windowfocus";
        return runTool("xdotool", {how, "--sync", window}).has_value();
    }

    static constexpr int startLimitMs = 120000;

    QByteArray received() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    QtPasteboard selection{QClipboard::Selection};
    XTestKeyboard keyboard{{}, nullptr, QStringLiteral(VANTU_SOCKET_HOLDER)};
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
    ASSERT_TRUE(startTerminal(c)) << c.name << " did not start or take the keyboard";
    ASSERT_TRUE(ownedByAnotherProgram("clipboard", "the user's clipboard"));
    ASSERT_TRUE(ownedByAnotherProgram("primary", "the user's selection"));

    const QString transcript = QStringLiteral("Dictated into a terminal, ünïcode ✓");
    const PasteChord chord = keyboard.pasteChordForFocusedWindow();
    // When the terminal asks for the clipboard's types, for the table.
    std::optional<double> askedAt;
    double followed = 0;
    const auto watch = keyboard.watchPasteboardRequestsOfFocusedWindow([&] { askedAt = followed; });
    Clipboard::pastePreservingClipboard(transcript);
    // The snapshots of the other programs' clipboard (and selection, for a terminal that pastes
    // it) come back from worker threads before the chord goes out; the chord waits on the main
    // queue for the terminal to ask for the clipboard's types. The logic's clock follows the
    // real one here, so that the terminal has the real time of the wait to ask in.
    QElapsedTimer real;
    real.start();
    EXPECT_TRUE(waitFor([&] {
        const double now = double(real.nsecsElapsed()) / 1e9;
        queue.advance(now - followed);
        followed = now;
        return received() == transcript.toUtf8();
    })) << "received: \""
        << received().toStdString() << "\"";
    // Control+V would have typed the byte 0x16 (literal next) into the shell's program.
    EXPECT_FALSE(received().contains('\x16'));
    std::cout << "| " << c.windowClass << " | " << chordName(chord) << " | "
              << (received() == transcript.toUtf8() ? "text" : "MISSING") << (received().contains('\x16') ? ", 0x16" : "")
              << " | " << (askedAt ? "asked after " + std::to_string(int(*askedAt * 1000)) + " ms" : "did not ask")
              << " | text after " << int(followed * 1000) << " ms |" << std::endl;
    queue.advance(0.1); // the chord's moments are the X server's; the logic's clock just moves on

    queue.advance(1.5);
    EXPECT_EQ(selectionAsSeenByAnotherProgram("clipboard"), QByteArray("the user's clipboard"));
    EXPECT_EQ(selectionAsSeenByAnotherProgram("primary"), QByteArray("the user's selection"));
    if (c.pastesPrimary)
        EXPECT_GE(selection.changeCount(), 2); // lent and given back
    else
        EXPECT_EQ(selection.changeCount(), 1); // only the other program's selection
}

// The terminals of the desktops in Debian, and Emacs. gnome-terminal and kgx open their window
// from a server on the session bus.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPasteDesktop,
    ::testing::Combine(
        ::testing::Values(
            TerminalCase{"xterm", {"xterm", "-u8", "-e"}, CommandStyle::arguments, "XTerm", true},
            TerminalCase{"xfce4terminal",
                         {"xfce4-terminal", "--disable-server", "-x"},
                         CommandStyle::arguments,
                         "Xfce4-terminal",
                         false},
            TerminalCase{"st", {"stterm", "-e"}, CommandStyle::arguments, "st-256color", false},
            TerminalCase{
                "gnometerminal", {"gnome-terminal", "--wait", "--"}, CommandStyle::arguments, "Gnome-terminal", false},
            TerminalCase{"mateterminal",
                         {"mate-terminal", "--disable-factory", "-x"},
                         CommandStyle::arguments,
                         "Mate-terminal",
                         false},
            TerminalCase{"sakura", {"sakura", "-x"}, CommandStyle::oneString, "Sakura", false},
            TerminalCase{"kgx", {"kgx", "-e"}, CommandStyle::oneString, "kgx", false},
            TerminalCase{"konsole", {"konsole", "--nofork", "-e"}, CommandStyle::arguments, "konsole", false},
            TerminalCase{"emacs", {"emacs", "-Q"}, CommandStyle::emacsLisp, "Emacs", false}),
        ::testing::Values(Desktop{"withoutWindowManager", false}, Desktop{"withOpenbox", true})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

} // namespace
