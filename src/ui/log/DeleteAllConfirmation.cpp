/*
 * Asks a yes or no question in a dialog and reports the result through a callback. ask builds the
 * dialog, opens it and returns at once; the answer arrives later, when the dialog finishes. Only a
 * click on the delete button, by mouse or from keyPressEvent, sets confirmed_, so every other way
 * of closing counts as no.
 */
#include "ui/log/DeleteAllConfirmation.h"

#include "ui/MonoStyle.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/text/MonoText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int dialogWidth = 300;

// A pill filled with the destructive red and labelled in white, fading a little under the
// pointer and while pressed.
class DestructivePill : public HoverPillButton {
public:
    explicit DestructivePill(const QString& text) : HoverPillButton(text) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pill is drawn inside the focus margin, which leaves room around it for the focus
        // ring.
        const QRectF box = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
        // Pressing wins over hovering: 0.7 while down, otherwise from 1.0 down to 0.86 as the
        // hover progress goes from 0 to 1.
        const double opacity = isDown() ? 0.7 : 1.0 - 0.14 * hoverProgress();
        const QPainterPath shape = mono::capsule(box);
        painter.fillPath(shape, mono::withOpacity(DeleteAllConfirmation::destructiveColour(), opacity));
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text());
        if (hasFocus())
            mono::drawFocusRing(painter, shape, mono::isDark(this));
    }
};

} // namespace

DeleteAllConfirmation::DeleteAllConfirmation(const QString& title, const QString& message, QWidget* parent)
    : QDialog(parent), title_(new MonoText(title, mono::systemFont(15, QFont::DemiBold), MonoText::Tone::primary)),
      message_(new MonoText(message, mono::systemFont(mono::calloutSize), MonoText::Tone::secondary)),
      cancel_(new HoverPillButton(QStringLiteral("Cancel"))), delete_(new DestructivePill(QStringLiteral("Delete All")))
{
    setWindowTitle(title);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(8);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (HoverPillButton* button : {cancel_, delete_}) {
        button->setFont(mono::systemFont(mono::calloutSize, QFont::DemiBold));
        button->setMinimumHeight(28);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new MonoGlassWindow(content));
    setFixedWidth(dialogWidth);

    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        // Has to come before accept, which emits finished: the callback in ask reads this flag at
        // that moment.
        confirmed_ = true;
        accept();
    });
    // The safe answer has the keyboard.
    cancel_->setFocus();
}

DeleteAllConfirmation* DeleteAllConfirmation::ask(QWidget* parent, const QString& title, const QString& message,
                                                  std::function<void(bool)> answer)
{
    auto* dialog = new DeleteAllConfirmation(title, message, parent);
    // The dialog deletes itself once closed, so the pointer that ask returns must not be used
    // after the answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted for accept and reject alike, so a cancelled question is answered too,
    // with false. The callback is moved into the connection and lives as long as the dialog.
    connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)] {
        if (answer)
            answer(dialog->confirmed());
    });
    // Shows the dialog as modal to its window without blocking, so code after ask runs before
    // there is an answer.
    dialog->open();
    return dialog;
}

QString DeleteAllConfirmation::title() const { return title_->text(); }

QString DeleteAllConfirmation::message() const { return message_->text(); }

void DeleteAllConfirmation::keyPressEvent(QKeyEvent* event)
{
    // Return would otherwise do nothing here (no push buttons): it cancels, as Escape does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With the keyboard moved to the delete button, Return presses it and so confirms;
        // anywhere else it rejects.
        if (QWidget* focused = focusWidget(); focused == delete_) {
            delete_->click();
            return;
        }
        reject();
        return;
    }
    // Other keys go to QDialog, which turns Escape into a reject.
    QDialog::keyPressEvent(event);
}
