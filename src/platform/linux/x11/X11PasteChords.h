#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <QByteArray>

namespace platform::X11PasteChords {

// The paste shortcut of a window by its WM_CLASS (instance and class name): Control+Shift+V
// in terminal emulators that take it, Shift+Insert (which pastes the PRIMARY selection) in
// the xterm and rxvt families, Control+V everywhere else. This table is the one place that
// knows which program pastes how. In a Wayland session a native window's app id stands for
// both names.
PasteChord forWindowClass(const QByteArray& instanceName, const QByteArray& className);

// Control+V, for windows not in the table and when no window can be found.
PasteChord standard();

} // namespace platform::X11PasteChords
