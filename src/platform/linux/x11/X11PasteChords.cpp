#include "platform/linux/x11/X11PasteChords.h"

#include "platform/KeyCodes.h"

namespace platform::X11PasteChords {
namespace {

enum class Chord { controlShiftV, shiftInsert };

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
    // other terminals with Control+Shift+V
    {"konsole", Chord::controlShiftV},
    {"kitty", Chord::controlShiftV},
    {"alacritty", Chord::controlShiftV},
    {"org.wezfurlong.wezterm", Chord::controlShiftV},
    {"wezterm", Chord::controlShiftV},
    {"qterminal", Chord::controlShiftV},
    // Wayland terminals, by their app id
    {"foot", Chord::controlShiftV},
    {"footclient", Chord::controlShiftV},
    {"org.gnome.console", Chord::controlShiftV},
    {"org.gnome.terminal", Chord::controlShiftV},
    {"org.kde.konsole", Chord::controlShiftV},
    // the xterm and rxvt families: Control+V is "literal next"; Shift+Insert pastes PRIMARY
    {"xterm", Chord::shiftInsert},
    {"uxterm", Chord::shiftInsert},
    {"rxvt", Chord::shiftInsert},
    {"urxvt", Chord::shiftInsert},
    {"rxvt-unicode", Chord::shiftInsert},
};

PasteChord chordOf(Chord chord)
{
    switch (chord) {
    case Chord::controlShiftV:
        return {{KeyCode::control, KeyCode::shift}, KeyCode::v, false};
    case Chord::shiftInsert:
        return {{KeyCode::shift}, KeyCode::insert, true};
    }
    return standard();
}

} // namespace

PasteChord standard() { return {{KeyCode::control}, KeyCode::v, false}; }

PasteChord forWindowClass(const QByteArray& instanceName, const QByteArray& className)
{
    const QByteArray names[] = {className.toLower(), instanceName.toLower()};
    for (const QByteArray& name : names) {
        for (const auto& entry : table) {
            if (!name.isEmpty() && name == entry.name)
                return chordOf(entry.chord);
        }
    }
    return standard();
}

} // namespace platform::X11PasteChords
