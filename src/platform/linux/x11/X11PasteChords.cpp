#include "platform/linux/x11/X11PasteChords.h"

#include "platform/KeyCodes.h"

namespace platform::X11PasteChords {
namespace {

enum class Chord { controlShiftV, shiftInsertPrimary, shiftInsertClipboard };

// Matched without regard to case against both names of WM_CLASS.
constexpr struct {
    const char* name;
    Chord chord;
} table[] = {
    // VTE-based terminals
    {"gnome-terminal", Chord::controlShiftV},
    {"gnome-terminal-server", Chord::controlShiftV},
    {"xfce4-terminal", Chord::controlShiftV},
    {"tilix", Chord::controlShiftV},
    {"terminator", Chord::controlShiftV},
    {"lxterminal", Chord::controlShiftV},
    {"mate-terminal", Chord::controlShiftV},
    {"sakura", Chord::controlShiftV},
    {"kgx", Chord::controlShiftV},
    {"guake", Chord::controlShiftV},
    {"tilda", Chord::controlShiftV},
    // other terminals with Control+Shift+V
    {"konsole", Chord::controlShiftV},
    {"yakuake", Chord::controlShiftV},
    {"kitty", Chord::controlShiftV},
    {"alacritty", Chord::controlShiftV},
    {"org.wezfurlong.wezterm", Chord::controlShiftV},
    {"wezterm", Chord::controlShiftV},
    {"qterminal", Chord::controlShiftV},
    {"terminology", Chord::controlShiftV},
    // st: Debian's stterm names its windows after its TERM, st-256color
    {"st", Chord::controlShiftV},
    {"st-256color", Chord::controlShiftV},
    {"stterm", Chord::controlShiftV},
    {"stterm-256color", Chord::controlShiftV},
    // Wayland terminals, by their app id
    {"foot", Chord::controlShiftV},
    {"footclient", Chord::controlShiftV},
    {"org.gnome.console", Chord::controlShiftV},
    {"org.gnome.terminal", Chord::controlShiftV},
    {"org.kde.konsole", Chord::controlShiftV},
    // the xterm and rxvt families: Control+V is "literal next"; Shift+Insert pastes PRIMARY
    {"xterm", Chord::shiftInsertPrimary},
    {"uxterm", Chord::shiftInsertPrimary},
    {"rxvt", Chord::shiftInsertPrimary},
    {"urxvt", Chord::shiftInsertPrimary},
    {"rxvt-unicode", Chord::shiftInsertPrimary},
    // Emacs: Control+V scrolls; Shift+Insert is bound to yank, which takes the clipboard
    {"emacs", Chord::shiftInsertClipboard},
};

PasteChord chordOf(Chord chord)
{
    switch (chord) {
    case Chord::controlShiftV:
        return {{KeyCode::control, KeyCode::shift}, KeyCode::v, false};
    case Chord::shiftInsertPrimary:
        return {{KeyCode::shift}, KeyCode::insert, true};
    case Chord::shiftInsertClipboard:
        return {{KeyCode::shift}, KeyCode::insert, false};
    }
    return standard();
}

} // namespace

PasteChord standard() { return {{KeyCode::control}, KeyCode::v, false}; }

PasteChord forWindowClass(const QByteArray& instanceName, const QByteArray& className, bool holdsPseudoTerminal)
{
    const QByteArray names[] = {className.toLower(), instanceName.toLower()};
    for (const QByteArray& name : names) {
        for (const auto& entry : table) {
            if (!name.isEmpty() && name == entry.name)
                return chordOf(entry.chord);
        }
    }
    const bool namedTerminal = names[0].contains("term") || names[1].contains("term");
    if (namedTerminal || holdsPseudoTerminal)
        return chordOf(Chord::controlShiftV);
    return standard();
}

} // namespace platform::X11PasteChords
