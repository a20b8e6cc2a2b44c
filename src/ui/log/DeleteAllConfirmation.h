#pragma once

#include <QDialog>

#include <functional>

class HoverPillButton;
class MonoText;

// The question before the whole Dictate Log is deleted, in the application's own look: the
// title and the message on the window's backdrop (glass or plain, as the windows have), then
// "Cancel" and the destructive "Delete All", marked in red. Return and Escape cancel; only
// "Delete All" confirms.
class DeleteAllConfirmation : public QDialog {
    Q_OBJECT
public:
    DeleteAllConfirmation(const QString& title, const QString& message, QWidget* parent = nullptr);

    // Opens a confirmation over `parent`'s window and calls `answer` once, with whether to delete.
    static DeleteAllConfirmation* ask(QWidget* parent, const QString& title, const QString& message,
                                      std::function<void(bool)> answer);

    QString title() const;
    QString message() const;
    HoverPillButton* cancelButton() const { return cancel_; }
    HoverPillButton* deleteButton() const { return delete_; }
    bool confirmed() const { return confirmed_; }

    // The destructive action's red.
    static QColor destructiveColour() { return QColor(255, 59, 48); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    MonoText* title_;
    MonoText* message_;
    HoverPillButton* cancel_;
    HoverPillButton* delete_;
    bool confirmed_ = false;
};
