/*
 * Builds one history entry as a small widget tree and wires its buttons, text selection and
 * right-click menu to the app's own pasteboard. The entry is kept whole in entry_, and the copy
 * button takes its text from there, while the selection commands go through the label. Deleting is
 * left to the callback given at construction; the row removes nothing itself. Two things are
 * brought up to date while the row lives: the label's colour on a palette change and the time at
 * each paint.
 */
#include "ui/log/DictationLogRow.h"

#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "ui/MonoStyle.h"
#include "ui/log/IconButton.h"
#include "ui/text/MonoText.h"

#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

DictationLogRow::DictationLogRow(DictationLogEntry entry, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), onDelete_(std::move(onDelete))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    time_ = new MonoText(timestamp(entry_.dateTime()), mono::systemFont(timeSize), MonoText::Tone::secondary);
    top->addWidget(time_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    copyButton_ = new IconButton(Symbol::docOnDoc, QStringLiteral("Copy this transcript"));
    deleteButton_ = new IconButton(Symbol::trash, QStringLiteral("Delete this entry"));
    top->addWidget(copyButton_, 0, Qt::AlignVCenter);
    top->addWidget(deleteButton_, 0, Qt::AlignVCenter);
    layout->addLayout(top);

    text_ = new QLabel(entry_.text);
    text_->setFont(mono::systemFont(textSize));
    text_->setWordWrap(true);
    // Without this the label guesses the format from the text, and a transcript that happens to
    // contain tags would be shown as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text_);
    applyColors();
    // The label's own menu would copy with the platform's clipboard, not the app's.
    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A fresh menu for each click, because Copy's enabled state is settled when the menu is
        // made. popup() returns at once, so the menu deletes itself on closing.
        QMenu* menu = makeTextMenu(text_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(text_->mapToGlobal(pos));
    });

    connect(copyButton_, &QAbstractButton::clicked, this, [this] { copy(); });
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] {
        if (onDelete_)
            onDelete_();
    });
}

QString DictationLogRow::timestamp(const QDateTime& date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // Both sides are local dates. At 00:05 an entry from 23:50 belongs to yesterday and gets the
    // long form, though it is only fifteen minutes old.
    const bool today = local.date() == QDate::currentDate();
    return locale.toString(local, today ? QStringLiteral("h:mm AP") : QStringLiteral("MMM d, h:mm AP"));
}

void DictationLogRow::copy()
{
    platform::generalPasteboard().setString(entry_.text);
    copied_ = true;
    copyButton_->setSymbol(Symbol::checkmark);
    // The row may be let go before the delay ends, for instance by scrolling out of view, so the
    // callback holds a guarded pointer.
    QPointer<DictationLogRow> self(this);
    copiedReset_ = platform::mainQueue().after(copiedDuration, [self] {
        if (!self)
            return;
        self->copied_ = false;
        self->copyButton_->setSymbol(Symbol::docOnDoc);
    });
}

QString DictationLogRow::selectedText() const
{
    QString text = text_->selectedText();
    // The label hands over line breaks as paragraph separators.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool DictationLogRow::hasSelectedText() const { return text_->hasSelectedText(); }

void DictationLogRow::copySelection()
{
    if (hasSelectedText())
        platform::generalPasteboard().setString(selectedText());
}

// The length of text() is the length shown only because the label is plain text; with markup the
// two would differ.
void DictationLogRow::selectAllText() { text_->setSelection(0, int(text_->text().size())); }

QMenu* DictationLogRow::makeTextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); });
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setEnabled(hasSelectedText());
    QAction* all = menu->addAction(QStringLiteral("Select All"), this, [this] { selectAllText(); });
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    return menu;
}

bool DictationLogRow::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    return QWidget::event(event);
}

void DictationLogRow::applyColors()
{
    // Only the label's palette is changed, not the row's, so this does not send the row another
    // PaletteChange and loop through event().
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, mono::primary(mono::isDark(this)));
    text_->setPalette(palette);
}

void DictationLogRow::paintEvent(QPaintEvent*)
{
    // The time is computed each time the row is drawn, so "today" stays right past midnight.
    time_->setText(timestamp(entry_.dateTime()));
}
