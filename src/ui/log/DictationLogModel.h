#pragma once

#include "log/DictationLogEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>

class DictationLogStore;

// The store's entries as a list model, newest first, one row per entry. It follows the store
// only while active (the log window is open): a change then inserts or removes just the rows
// concerned. Inactive, it holds no rows and does no work when the store changes.
class DictationLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, DateRole };

    explicit DictationLogModel(DictationLogStore& store, QObject* parent = nullptr);
    ~DictationLogModel() override;

    DictationLogStore& store() const { return store_; }
    bool isActive() const { return active_; }
    // Active: takes the store's entries (one reset) and follows its changes. Inactive: lets
    // go of them and stops following.
    void setActive(bool active);

    const DictationLogEntry& entry(int row) const { return entries_[row]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void inserted(qsizetype first, qsizetype count);
    void removed(qsizetype first, qsizetype count);

    DictationLogStore& store_;
    bool active_ = false;
    // The rows as the model's users last heard of them; shares the store's list until it changes.
    QList<DictationLogEntry> entries_;
    QMetaObject::Connection insertions_;
    QMetaObject::Connection removals_;
};
