/*
 * Lays out the log window's content (a header with two buttons, an optional notice, then either
 * the list or the empty state) and keeps it in step with the store. Showing the view activates the
 * model and hiding it deactivates it; each switch resets the model, and that signal leads through
 * updateBody() to updateHeader(). While shown, row insertions and removals take the same path.
 * Copying and deleting go straight to the store, and a deletion comes back as a model change
 * rather than being drawn here. The save notice has its own signal and is followed even while
 * hidden.
 */
#include "ui/log/DictationLogView.h"

#include "log/DictationLogStore.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "ui/MonoStyle.h"
#include "ui/Symbols.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/log/DeleteAllConfirmation.h"
#include "ui/log/DictationLogList.h"
#include "ui/log/DictationLogModel.h"
#include "ui/log/DictationLogRow.h"
#include "ui/text/MonoText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A pill with a symbol before its text: the Copy All button.
class SymbolPillButton : public HoverPillButton {
public:
    SymbolPillButton(Symbol symbol, const QString& text) : HoverPillButton(text), symbol_(symbol) {}

    void setSymbol(Symbol symbol)
    {
        symbol_ = symbol;
        // Symbols differ in width, so a new one changes the size hint and the layout has to ask
        // again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // The symbol's width is rounded up so that the text keeps its full room: a base width of
        // 60 with a symbol 11.2 wide gives 60 + 12 + 4 = 76.
        const QSize text = HoverPillButton::sizeHint();
        return QSize(text.width() + int(std::ceil(symbolWidth(symbol_, font().pixelSize()))) + gap, text.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = mono::isDark(this);
        if (!isEnabled())
            painter.setOpacity(disabledOpacity);
        const QRectF pill = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
        const QPainterPath shape = mono::capsule(pill);
        painter.fillPath(shape, mono::primary(dark, fillOpacity()));
        const QColor color = mono::primary(dark);
        // QFont gives -1 here for a font sized in points, so the button needs a font with a pixel
        // size.
        const double size = font().pixelSize();
        const double symbolW = symbolWidth(symbol_, size);
        const QFontMetricsF metrics(font());
        // Symbol, gap and text are centred as one group, and x is the group's left edge. The text
        // is drawn left-aligned from behind the gap.
        const double contentW = symbolW + gap + metrics.horizontalAdvance(text());
        const double x = pill.center().x() - contentW / 2;
        drawSymbol(painter, symbol_, QPointF(x + symbolW / 2, pill.center().y()), size, color);
        painter.setFont(font());
        painter.setPen(color);
        painter.drawText(QRectF(x + symbolW + gap, pill.top(), contentW, pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        if (hasFocus())
            mono::drawFocusRing(painter, shape, dark);
    }

private:
    static constexpr int gap = 4;
    Symbol symbol_;
};

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), mono::primary(mono::isDark(this), 0.1));
    }
};

void askInTheApplicationsLook(QWidget* parent, const QString& title, const QString& message,
                              std::function<void(bool)> answer)
{
    DeleteAllConfirmation::ask(parent, title, message, std::move(answer));
}

} // namespace

DictationLogView::DictationLogView(DictationLogStore& store, Confirmation confirmDeleteAll, QWidget* parent)
    : QWidget(parent), store_(store), confirm_(std::move(confirmDeleteAll))
{
    setFixedSize(viewWidth, viewHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* copyAll = new SymbolPillButton(Symbol::docOnDoc, QStringLiteral("Copy All"));
    copyAll->setFont(mono::systemFont(12, QFont::Medium));
    copyAll->setToolTip(QStringLiteral("Copy every transcript, oldest first"));
    copyAll_ = copyAll;
    deleteAll_ = new HoverPillButton(QStringLiteral("Delete All"));
    deleteAll_->setFont(mono::systemFont(12, QFont::DemiBold));
    deleteAll_->setToolTip(QStringLiteral("Permanently delete all transcripts"));
    header->addWidget(copyAll_);
    header->addStretch(1);
    header->addWidget(deleteAll_);
    layout->addLayout(header);
    // When the history cannot be written, the store's notice says so above the entries.
    notice_ = new MonoText(QString(), mono::systemFont(mono::captionSize), MonoText::Tone::secondary);
    noticeBox_ = new QWidget;
    auto* noticeLayout = new QVBoxLayout(noticeBox_);
    noticeLayout->setContentsMargins(16, 0, 16, 10);
    noticeLayout->addWidget(notice_);
    layout->addWidget(noticeBox_);
    layout->addWidget(new Divider);

    emptyState_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(6);
    empty->addStretch(1);
    auto* title =
        new MonoText(QStringLiteral("No dictations yet"), mono::systemFont(13, QFont::Medium), MonoText::Tone::secondary);
    auto* detail = new MonoText(QStringLiteral("Everything you dictate will be listed here."), mono::systemFont(12),
                                MonoText::Tone::secondary, 0.8);
    title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    detail->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    empty->addWidget(title, 0, Qt::AlignHCenter);
    empty->addWidget(detail, 0, Qt::AlignHCenter);
    empty->addStretch(1);

    model_ = new DictationLogModel(store_, this);
    list_ = new DictationLogList(*model_);

    auto* bodyHost = new QWidget;
    body_ = new QStackedLayout(bodyHost);
    body_->addWidget(emptyState_);
    body_->addWidget(list_);
    layout->addWidget(bodyHost, 1);

    connect(copyAll_, &QAbstractButton::clicked, this, [this] { this->copyAll(); });
    connect(deleteAll_, &QAbstractButton::clicked, this, [this] { confirmAndDeleteAll(); });
    // Insertions, removals and resets all end in updateBody(), since any of them can take the list
    // from empty to filled or back. The header's enabled state depends on the same change.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { updateBody(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { updateBody(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { updateBody(); });
    connect(&store_, &DictationLogStore::saveNoticeChanged, this, [this] { updateNotice(); });
    // Both run last because they touch the notice, the stacked body and the header buttons, which
    // must all exist by then.
    updateNotice();
    updateBody();
}

void DictationLogView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes in whatever the store gained or lost while the view was hidden. The reset this causes
    // also refreshes the body and header, so nothing more is needed here.
    model_->setActive(true);
}

void DictationLogView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->setActive(false);
}

QString DictationLogView::deleteAllMessage(qsizetype count)
{
    return QStringLiteral("This permanently removes all %1 saved transcripts. This can't be undone.").arg(count);
}

bool DictationLogView::showsEmptyState() const { return body_->currentWidget() == emptyState_; }

QList<DictationLogRow*> DictationLogView::rows() const { return list_->rows(); }

void DictationLogView::updateBody()
{
    // While hidden the model holds nothing, so the store's own count decides the header.
    const bool empty = model_->isActive() ? model_->rowCount() == 0 : store_.entries().isEmpty();
    body_->setCurrentWidget(empty ? emptyState_ : static_cast<QWidget*>(list_));
    // The header follows every body change, as its buttons are enabled by the same store that
    // fills the list.
    updateHeader();
}

void DictationLogView::updateNotice()
{
    notice_->setText(store_.saveNotice());
    noticeBox_->setVisible(!store_.saveNotice().isEmpty());
}

// isHidden() asks whether the box itself was hidden, so the answer also holds while the window is
// off screen. isVisible() would be false then, even with a notice set.
QString DictationLogView::notice() const { return noticeBox_->isHidden() ? QString() : notice_->text(); }

void DictationLogView::updateHeader()
{
    const bool hasEntries = !store_.entries().isEmpty();
    copyAll_->setEnabled(hasEntries);
    deleteAll_->setEnabled(hasEntries);
    // Red marks the destructive action while there is something to delete.
    deleteAll_->setTextColor(hasEntries ? QColor(255, 59, 48) : mono::secondary(mono::isDark(this)));
    // The member is declared as the base class, but the constructor puts a SymbolPillButton there;
    // the cast relies on that staying so.
    auto* copy = static_cast<SymbolPillButton*>(copyAll_);
    copy->setSymbol(copiedAll_ ? Symbol::checkmark : Symbol::docOnDoc);
    copy->setText(copiedAll_ ? QStringLiteral("Copied") : QStringLiteral("Copy All"));
}

void DictationLogView::changeEvent(QEvent* event)
{
    // A change can arrive before the header is built. The constructor sets copyAll_ before
    // deleteAll_, so testing the second is enough for updateHeader() to use both.
    QWidget::changeEvent(event);
    // Delete All's grey is a colour of its own, taken again for the new appearance.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && deleteAll_)
        updateHeader();
}

void DictationLogView::copyAll()
{
    platform::generalPasteboard().setString(store_.combinedText());
    copiedAll_ = true;
    updateHeader();
    // The view may be gone when the delay ends. With clicks at 0 s and 1 s, the first reset comes
    // at 1.4 s and brings the normal label back 0.4 s after the second click.
    QPointer<DictationLogView> self(this);
    // Each click schedules its own reset; an earlier one still fires at its time.
    platform::mainQueue().after(copiedDuration, [self] {
        if (!self)
            return;
        self->copiedAll_ = false;
        self->updateHeader();
    });
}

void DictationLogView::confirmAndDeleteAll()
{
    const QString title = QStringLiteral("Delete all history?");
    const QString message = deleteAllMessage(store_.entries().size());
    // The question may be answered long after this method has returned, so the answer checks that
    // the view still exists before it reaches for the store through it.
    QPointer<DictationLogView> self(this);
    auto answer = [self](bool confirmed) {
        if (self && confirmed)
            self->store_.clear();
    };
    // A confirmation passed to the constructor replaces the built-in one; both get the same title,
    // message and answer.
    if (confirm_)
        confirm_(title, message, answer);
    else
        askInTheApplicationsLook(this, title, message, answer);
}
