#pragma once

#include <QList>

#include <functional>

class QAction;
class QWidget;

// The application's standard commands. This desktop has no application menu bar, so they
// live on each window as its keyboard shortcuts, with Control: Quit, Undo, Redo, Cut, Copy,
// Paste, Select All and Close. The editing commands go to whatever has the keyboard in the
// window, the way a menu command finds its target.
namespace MainMenu {

// Adds the commands to the window and answers them, in menu order; Quit runs `quit`.
QList<QAction*> make(QWidget* window, std::function<void()> quit);

} // namespace MainMenu
