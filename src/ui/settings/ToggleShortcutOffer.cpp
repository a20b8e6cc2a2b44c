/*
 * Asks whether to add a desktop shortcut that toggles dictation, adds it on a yes and reports the
 * result. Nothing here blocks: ask() opens a box and returns, the box's finished signal starts the
 * adding, and the callback of that opens a second box. Because `shortcuts` is captured by
 * reference through both steps, it must outlive the question and a pending request.
 */
#include "ui/settings/ToggleShortcutOffer.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ToggleShortcutOffer {

namespace {

// Single quotes for the desktop's command line, which splits it the way a shell does.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string opened again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

void showOutcome(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

platform::DesktopShortcuts::Shortcut shortcutFor(const QString& program)
{
    return {QStringLiteral("vantu dictate"), shellQuoted(program) + QStringLiteral(" --toggle"),
            QStringLiteral("<Super><Alt>d")};
}

// Written apart from the binding in shortcutFor(); the two must be changed together or the boxes
// name the wrong keys.
QString readableBinding() { return QStringLiteral("Super+Alt+D"); }

void ask(platform::DesktopShortcuts& shortcuts, QWidget* parent)
{
    const platform::DesktopShortcuts::Shortcut shortcut = shortcutFor(QCoreApplication::applicationFilePath());
    auto* box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Add a keyboard shortcut?"),
        QStringLiteral("Add the shortcut %1 to start and stop dictating?\n\nIt runs “%2” and works in every "
                       "window, also where the double tap cannot be seen. You can change or remove it in %3.")
            .arg(readableBinding(), shortcut.command, shortcuts.settingsLocation()),
        QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* add = box->addButton(QStringLiteral("Add Shortcut"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(add);
    // The parent can go away before the adding ends; the outcome box then opens without a parent.
    QPointer<QWidget> weakParent(parent);
    QObject::connect(box, &QMessageBox::finished, box, [box, add, &shortcuts, shortcut, weakParent](int) {
        // The number that finished carries is opaque for custom buttons, so the clicked button
        // itself is compared. Anything but Add Shortcut, such as Escape, adds nothing.
        if (box->clickedButton() != add)
            return;
        shortcuts.addShortcut(shortcut, [&shortcuts, shortcut, weakParent](const QString& error) {
            if (!error.isEmpty()) {
                showOutcome(weakParent, QMessageBox::Warning, QStringLiteral("The shortcut was not added"), error);
                return;
            }
            showOutcome(weakParent, QMessageBox::Information, QStringLiteral("Shortcut added"),
                        QStringLiteral("Added to %1:\n\nName: %2\nCommand: %3\nShortcut: %4")
                            .arg(shortcuts.settingsLocation(), shortcut.name, shortcut.command, readableBinding()));
        });
    });
    box->open();
}

} // namespace ToggleShortcutOffer
