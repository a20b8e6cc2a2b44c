#pragma once

#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QObject>

#include <memory>
#include <vector>

namespace platform {

class MainQueue;

// A pasteboard over one of the desktop's selections: CLIPBOARD for the general pasteboard,
// PRIMARY for the selection pasteboard. Writes go through QClipboard.
// Reads of another program's content go over an X connection of their own on a worker thread,
// so an owner that is slow or never answers holds no one on the main thread; content of our own
// is copied at once. The selection holds one item, so writing several items merges their types
// into one (the first item's bytes win for a type they share). On X11 a selection lives only
// as long as its owner: at quit, content of ours goes to the clipboard manager when one runs
// (Qt hands it over as the application object goes), otherwise to the keeper program, a
// detached process that serves it until another program takes the selection. Main thread.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // The keeper program lies next to the executable.
    static QString defaultKeeperProgram();
    explicit QtPasteboard(QClipboard::Mode mode = QClipboard::Clipboard, QString keeperProgram = defaultKeeperProgram());
    ~QtPasteboard() override;

    std::shared_ptr<PasteboardRead> readItems(std::function<void(QList<PasteboardItem>)> completion) override;
    void clearContents() override;
    bool writeObjects(const QList<PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }
    // Done once the keeper has taken the clipboard over, or after keeperHandOffLimit seconds.
    void keepContentsAfterExit(std::function<void()> done) override;

    static constexpr double keeperHandOffLimit = 5.0;

private:
    bool clipboardManagerRuns() const;
    bool ownsSelection() const;
    QByteArray selectionName() const;
    class CrossProcessRead;
    void noteChange();
    void deliver(const std::shared_ptr<CrossProcessRead>& read, const QList<PasteboardItem>& items);

    const QClipboard::Mode mode_;
    QString keeperProgram_;
    qint64 changeCount_ = 0;
    std::vector<std::shared_ptr<CrossProcessRead>> reads_;
};

} // namespace platform
