#pragma once

#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QObject>

namespace platform {

// A pasteboard over one of the desktop's selections through QClipboard: CLIPBOARD for the
// general pasteboard, PRIMARY for the selection pasteboard. A selection holds one item, so
// writing several items merges their types into one (the first item's bytes win for a type
// they share). Main thread.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QClipboard::Mode mode = QClipboard::Clipboard);

    // Asks the owning program for every type it offers, waiting for each answer (Qt gives up
    // on an owner that does not answer within its clipboard time-out).
    QList<PasteboardItem> pasteboardItems() override;
    void clearContents() override;
    bool writeObjects(const QList<PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }

private:
    void noteChange();

    const QClipboard::Mode mode_;
    qint64 changeCount_ = 0;
};

} // namespace platform
