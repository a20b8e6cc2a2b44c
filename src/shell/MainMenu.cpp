/*
 * Attaches keyboard shortcuts to a window as actions that the window owns. Quit and Close run
 * their own callbacks, while the editing entries share one path: the shortcut triggers a lambda,
 * which looks for a widget that can carry out the named command.
 */
#include "shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

namespace MainMenu {
namespace {

// Sends an editing command to the widget that has the keyboard, when it knows the command.
void sendToFocusWidget(QWidget* window, const char* command)
{
    // The search starts at the window's focus widget and climbs through its parents; with no focus
    // widget the loop never runs and the shortcut does nothing.
    QWidget* target = window->focusWidget();
    for (; target; target = target->parentWidget()) {
        const QMetaObject* meta = target->metaObject();
        // The lookup needs an invokable method without parameters: "undo" is looked up as
        // "undo()", so an overload that takes arguments does not match.
        if (meta->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(command) + "()").constData())) >= 0) {
            QMetaObject::invokeMethod(target, command);
            return;
        }
        if (target == window)
            return;
    }
}

QAction* add(QWidget* window, const QString& title, const QKeySequence& keys, std::function<void()> run)
{
    auto* action = new QAction(title, window);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, std::move(run));
    window->addAction(action);
    return action;
}

} // namespace

QList<QAction*> make(QWidget* window, std::function<void()> quit)
{
    QList<QAction*> actions;
    actions << add(window, QStringLiteral("Quit vantu dictate"), QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit));
    const struct {
        const char* title;
        QKeySequence keys;
        const char* command;
    } editing[] = {
        {"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "undo"},
        {"Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo"},
        {"Cut", QKeySequence(Qt::CTRL | Qt::Key_X), "cut"},
        {"Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "copy"},
        {"Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "paste"},
        {"Select All", QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll"},
    };
    for (const auto& entry : editing) {
        // The lambda outlives the local table, so it captures the pointer to the string literal
        // and not the entry.
        const char* command = entry.command;
        actions << add(window, QString::fromLatin1(entry.title), entry.keys,
                       [window, command] { sendToFocusWidget(window, command); });
    }
    actions << add(window, QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), [window] { window->close(); });
    return actions;
}

} // namespace MainMenu
