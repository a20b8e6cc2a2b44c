/*
 * Mirrors the store's entries in a list of its own and turns each store change into the row
 * signals that Qt views expect. setActive() is the gate: switching on takes the whole list and
 * connects to both store signals, switching off drops both inside one reset. While active,
 * inserted() and removed() repeat each change on the copy by position, so entries_ has to match
 * the store as it was just before that change.
 */
#include "ui/log/DictationLogModel.h"

#include "log/DictationLogStore.h"

DictationLogModel::DictationLogModel(DictationLogStore& store, QObject* parent) : QAbstractListModel(parent), store_(store)
{
}

DictationLogModel::~DictationLogModel()
{
    // No reset on the way out: the views go with the model.
    disconnect(insertions_);
    disconnect(removals_);
}

void DictationLogModel::setActive(bool active)
{
    if (active == active_)
        return;
    // Set before the reset, so that slots run by modelReset already read the new state from
    // isActive().
    active_ = active;
    beginResetModel();
    if (active) {
        entries_ = store_.entries();
        insertions_ = connect(&store_, &DictationLogStore::entriesInserted, this, &DictationLogModel::inserted);
        removals_ = connect(&store_, &DictationLogStore::entriesRemoved, this, &DictationLogModel::removed);
    } else {
        disconnect(insertions_);
        disconnect(removals_);
        entries_.clear();
    }
    endResetModel();
}

int DictationLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant DictationLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const DictationLogEntry& entry = entries_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return entry.text;
    case IdRole:
        return entry.id;
    case DateRole:
        return entry.dateTime();
    default:
        return {};
    }
}

void DictationLogModel::inserted(qsizetype first, qsizetype count)
{
    // The store has its new entries at first … first + count - 1 already.
    beginInsertRows(QModelIndex(), int(first), int(first + count - 1));
    // Going upward keeps the store's order: with first 2 and count 3, the entries land at 2, 3 and
    // 4.
    for (qsizetype i = 0; i < count; ++i)
        entries_.insert(first + i, store_.entries()[first + i]);
    endInsertRows();
}

void DictationLogModel::removed(qsizetype first, qsizetype count)
{
    beginRemoveRows(QModelIndex(), int(first), int(first + count - 1));
    entries_.remove(first, count);
    endRemoveRows();
}
