#include "ui/log/DictationLogList.h"

#include "log/DictationLogStore.h"
#include "ui/MonoStyle.h"
#include "ui/log/DictationLogModel.h"
#include "ui/log/DictationLogRow.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>
#include <QWheelEvent>

namespace {
constexpr int kDividerHeight = 1;
constexpr double kDividerOpacity = 0.1;
} // namespace

DictationLogList::DictationLogList(DictationLogModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // At the very top, new rows come into view there; otherwise what is read stays put.
        if (topRow_ > first || (topRow_ == first && topOffset_ > 0))
            topRow_ += last - first + 1;
        relayout();
    });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (topRow_ > last)
            topRow_ -= last - first + 1;
        else if (topRow_ >= first) {
            topRow_ = first;
            topOffset_ = 0;
        }
        relayout();
    });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        topRow_ = 0;
        topOffset_ = 0;
        dropRows();
        heights_.clear();
        relayout();
    });
}

QList<DictationLogRow*> DictationLogList::rows() const
{
    QList<DictationLogRow*> rows;
    for (const Placed& placed : placed_)
        rows.append(placed.row);
    return rows;
}

DictationLogRow* DictationLogList::rowAt(int index)
{
    const DictationLogEntry& entry = model_.entry(index);
    if (DictationLogRow* row = made_.value(entry.id))
        return row;
    DictationLogStore* store = &model_.store();
    auto* row = new DictationLogRow(
        entry, [store, entry] { store->remove(entry); }, this);
    made_.insert(entry.id, row);
    return row;
}

int DictationLogList::heightOf(int index)
{
    const QUuid& id = model_.entry(index).id;
    const auto known = heights_.constFind(id);
    if (known != heights_.constEnd())
        return *known;
    // Measured once per width; a row kept across a width change is measured again.
    const int height = rowAt(index)->heightForWidth(width());
    heights_.insert(id, height);
    return height;
}

// Brings the position back inside the list: the offset within the top row's height, the top
// row not past the end, and no empty space below the last row while there is more above.
void DictationLogList::normalize()
{
    const int count = model_.rowCount();
    if (count == 0) {
        topRow_ = 0;
        topOffset_ = 0;
        return;
    }
    topRow_ = std::clamp(topRow_, 0, count - 1);
    while (topOffset_ >= heightOf(topRow_) + kDividerHeight && topRow_ < count - 1) {
        topOffset_ -= heightOf(topRow_) + kDividerHeight;
        ++topRow_;
    }
    // How much of the list shows from the top row down, at most a viewport's worth.
    int below = -topOffset_;
    for (int i = topRow_; i < count && below < height(); ++i)
        below += heightOf(i) + kDividerHeight;
    if (below < height())
        topOffset_ -= height() - below;
    while (topOffset_ < 0 && topRow_ > 0) {
        --topRow_;
        topOffset_ += heightOf(topRow_) + kDividerHeight;
    }
    topOffset_ = std::max(topOffset_, 0);
}

void DictationLogList::relayout()
{
    normalize();
    QList<Placed> placed;
    QSet<QUuid> inView;
    const int count = model_.rowCount();
    int y = -topOffset_;
    for (int i = topRow_; i < count && y < height(); ++i) {
        DictationLogRow* row = rowAt(i);
        const int h = heightOf(i);
        row->setGeometry(0, y, width(), h);
        row->show();
        placed.append({row, y, h});
        inView.insert(row->entry().id);
        y += h + kDividerHeight;
    }
    placed_ = placed;
    for (auto it = made_.begin(); it != made_.end();) {
        if (inView.contains(it.key())) {
            ++it;
            continue;
        }
        release(it.value());
        it = made_.erase(it);
    }
    update();
}

void DictationLogList::release(DictationLogRow* row)
{
    // Later, as it may be the row whose button is being clicked right now.
    row->hide();
    row->deleteLater();
}

void DictationLogList::dropRows()
{
    for (DictationLogRow* row : std::as_const(made_))
        release(row);
    made_.clear();
    placed_.clear();
}

void DictationLogList::scrollBy(int pixels)
{
    topOffset_ += pixels;
    relayout();
}

void DictationLogList::resizeEvent(QResizeEvent* event)
{
    if (event->size().width() != event->oldSize().width())
        heights_.clear();
    relayout();
}

void DictationLogList::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const int dy = pixels.isNull() ? -event->angleDelta().y() * wheelStep / 120 : -pixels.y();
    if (dy != 0)
        scrollBy(dy);
    event->accept();
}

void DictationLogList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor line = mono::primary(mono::isDark(this), kDividerOpacity);
    for (const Placed& placed : std::as_const(placed_))
        painter.fillRect(QRect(0, placed.y + placed.height, width(), kDividerHeight), line);
}

DictationLogRow* DictationLogList::rowBeingRead() const
{
    // The row that has the keyboard, else the one where text is selected.
    for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
        if (auto* row = qobject_cast<DictationLogRow*>(w); row && made_.value(row->entry().id) == row)
            return row;
    for (const Placed& placed : placed_)
        if (placed.row->hasSelectedText())
            return placed.row;
    return nullptr;
}

void DictationLogList::copy()
{
    if (DictationLogRow* row = rowBeingRead())
        row->copySelection();
}

void DictationLogList::selectAll()
{
    if (DictationLogRow* row = rowBeingRead())
        row->selectAllText();
}
