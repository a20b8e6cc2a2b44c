#pragma once

#include <QList>

#include <functional>

class QAction;
class QWidget;

// The application's standard commands, as keyboard shortcuts with Control on each window
// (the windows have no menu bar): Quit, Undo, Redo, Cut, Copy, Paste, Select All and Close.
// The editing commands go to whatever has the keyboard in the window.
namespace MainMenu {

// Adds the commands to the window and answers them, in menu order; Quit runs `quit`.
QList<QAction*> make(QWidget* window, std::function<void()> quit);

} // namespace MainMenu
