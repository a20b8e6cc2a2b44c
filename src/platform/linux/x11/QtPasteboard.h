#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

namespace platform {

// The general pasteboard as the desktop's CLIPBOARD selection, through QClipboard. The
// selection holds one item, so writing several items merges their types into one (the first
// item's bytes win for a type they share). Main thread.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    QtPasteboard();

    // Asks the owning program for every type it offers, waiting for each answer (Qt gives up
    // on an owner that does not answer within its clipboard time-out).
    QList<PasteboardItem> pasteboardItems() override;
    void clearContents() override;
    bool writeObjects(const QList<PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }

private:
    void noteChange();

    qint64 changeCount_ = 0;
};

} // namespace platform
