/*
 * Checks which key chord X11PasteChords::forWindowClass picks for a window, given the two WM_CLASS
 * strings and a flag for a program that holds a pseudo-terminal. One parameterised test runs over
 * a table of rows, so another program is covered by adding a row. The rows fix an order of
 * precedence: programs the lookup knows by name come first, then names that look like a terminal
 * or the flag lead to Control+Shift+V, and the remaining windows get Control+V.
 */
#include "platform/linux/x11/X11PasteChords.h"

#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const PasteChord controlV{{KeyCode::control}, KeyCode::v, false};
const PasteChord controlShiftV{{KeyCode::control, KeyCode::shift}, KeyCode::v, false};
// Has the same keys as shiftInsertClipboard; the last member alone tells the two apart. The xterm
// and rxvt family expects true there and Emacs expects false, so swapping the constants changes
// the expectation although the keys match.
const PasteChord shiftInsert{{KeyCode::shift}, KeyCode::insert, true};
const PasteChord shiftInsertClipboard{{KeyCode::shift}, KeyCode::insert, false};

struct Case {
    const char* instanceName;
    const char* className;
    PasteChord expected;
    // False unless a row says otherwise, so a row that leaves it out tests the names alone.
    bool holdsPseudoTerminal = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// The flag is not printed: the two emacs rows, and likewise the two xterm rows, look alike in a
// failure message.
void PrintTo(const Case& c, std::ostream* out) { *out << c.instanceName << "/" << c.className; }

class X11PasteChordsByClass : public ::testing::TestWithParam<Case> {};

TEST_P(X11PasteChordsByClass, choosesTheChordTheProgramPastesWith)
{
    EXPECT_EQ(X11PasteChords::forWindowClass(GetParam().instanceName, GetParam().className, GetParam().holdsPseudoTerminal),
              GetParam().expected);
}

// WM_CLASS as these programs set it.
INSTANTIATE_TEST_SUITE_P(
    Table, X11PasteChordsByClass,
    ::testing::Values(Case{"gnome-terminal-server", "Gnome-terminal", controlShiftV},
                      Case{"xfce4-terminal", "Xfce4-terminal", controlShiftV}, Case{"tilix", "Tilix", controlShiftV},
                      Case{"terminator", "Terminator", controlShiftV}, Case{"lxterminal", "Lxterminal", controlShiftV},
                      Case{"konsole", "konsole", controlShiftV}, Case{"kitty", "kitty", controlShiftV},
                      Case{"Alacritty", "Alacritty", controlShiftV},
                      Case{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", controlShiftV},
                      Case{"qterminal", "qterminal", controlShiftV}, Case{"xterm", "XTerm", shiftInsert},
                      Case{"uxterm", "UXTerm", shiftInsert}, Case{"urxvt", "URxvt", shiftInsert},
                      Case{"rxvt", "Rxvt", shiftInsert}, Case{"mousepad", "Mousepad", controlV},
                      Case{"Navigator", "firefox", controlV}, Case{"chromium", "Chromium", controlV},
                      Case{"st-256color", "st-256color", controlShiftV},
                      Case{"mate-terminal", "Mate-terminal", controlShiftV}, Case{"sakura", "Sakura", controlShiftV},
                      Case{"kgx", "Kgx", controlShiftV}, Case{"konsole", "org.kde.konsole", controlShiftV},
                      // Emacs yanks the clipboard with Shift+Insert; Control+V scrolls
                      Case{"emacs", "Emacs", shiftInsertClipboard},
                      // a terminal not in the table never gets Control+V: by its name ...
                      Case{"cool-retro-term", "cool-retro-term", controlShiftV}, Case{"Eterm", "Eterm", controlShiftV},
                      Case{"myterminal", "Myterminal", controlShiftV},
                      // ... or because its program holds a pseudo-terminal's master side
                      Case{"shellpad", "Shellpad", controlShiftV, true},
                      // the table wins over what the program holds
                      Case{"emacs", "Emacs", shiftInsertClipboard, true}, Case{"xterm", "XTerm", shiftInsert, true},
                      Case{"Notes", "notes", controlV}, Case{"", "", controlV},
                      // Wayland app ids, given as both names
                      Case{"foot", "foot", controlShiftV}, Case{"org.gnome.Console", "org.gnome.Console", controlShiftV},
                      Case{"org.xfce.mousepad", "org.xfce.mousepad", controlV}));

} // namespace
