#include "platform/linux/x11/X11PasteChords.h"

#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const PasteChord controlV{{KeyCode::control}, KeyCode::v, false};
const PasteChord controlShiftV{{KeyCode::control, KeyCode::shift}, KeyCode::v, false};
const PasteChord shiftInsert{{KeyCode::shift}, KeyCode::insert, true};

struct Case {
    const char* instanceName;
    const char* className;
    PasteChord expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.instanceName << "/" << c.className; }

class X11PasteChordsByClass : public ::testing::TestWithParam<Case> {};

TEST_P(X11PasteChordsByClass, choosesTheChordTheProgramPastesWith)
{
    EXPECT_EQ(X11PasteChords::forWindowClass(GetParam().instanceName, GetParam().className), GetParam().expected);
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
                      // a name that merely contains a terminal's name is another program
                      Case{"xterm-notes", "Notes", controlV}, Case{"", "", controlV},
                      // Wayland app ids, given as both names
                      Case{"foot", "foot", controlShiftV}, Case{"org.gnome.Console", "org.gnome.Console", controlShiftV},
                      Case{"org.xfce.mousepad", "org.xfce.mousepad", controlV}));

} // namespace
