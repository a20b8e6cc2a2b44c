#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <QByteArray>

namespace platform::X11PasteChords {

// The paste shortcut of a window by its WM_CLASS (instance and class name): Control+Shift+V
// in terminal emulators that take it, Shift+Insert (which pastes the PRIMARY selection) in
// the xterm and rxvt families, Shift+Insert in Emacs (its default binding that yanks the
// clipboard), Control+V everywhere else. This table is the one place that knows which
// program pastes how. In a Wayland session a native window's app id stands for both names.
//
// A terminal must never get Control+V: it would type the byte 0x16 into the program running
// there. So a window not in the table that looks like a terminal gets Control+Shift+V, which
// is what the terminals of the desktops take: one whose class says "term", or one whose
// program holds the master side of a pseudo-terminal (`holdsPseudoTerminal`, which only the
// caller can find out).
PasteChord forWindowClass(const QByteArray& instanceName, const QByteArray& className, bool holdsPseudoTerminal = false);

// Control+V, for windows not in the table and when no window can be found.
PasteChord standard();

} // namespace platform::X11PasteChords
