#pragma once

#include "platform/Pasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QObject>

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class MainQueue;
class WorkItem;

// A pasteboard over one of the desktop's selections: CLIPBOARD for the general pasteboard,
// PRIMARY for the selection pasteboard. Writes go through QClipboard.
// Reads of another program's content go over an X connection of their own on a worker thread,
// so an owner that is slow or never answers holds no one on the main thread; content of our own
// is copied at once. The selection holds one item, so writing several items merges their types
// into one (the first item's bytes win for a type they share). On X11 a selection lives only
// as long as its owner: at quit, content of ours goes to the clipboard manager when one runs
// (Qt hands it over as the application object goes), otherwise to the keeper program, a
// detached process that serves it until another program takes the selection.
//
// A write replaces the owner directly, never through an empty selection (clipboard managers
// answer an empty clipboard by putting their copy of an older content back). Whether it took
// effect is known only from the X server: the owner-change events of the selection (XFixes) up
// to a marker round trip of our own show whether the server made us the owner. When it did not
// (our request came with a timestamp older than the owner's), the write is made again with a
// fresh timestamp, a bounded number of times. A program that takes the selection after our
// write took effect (a manager, the user) is left alone.
// afterWrites waits for that answer. Main thread.
class QtPasteboard : public QObject, public Pasteboard, public QAbstractNativeEventFilter {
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
    void afterWrites(std::function<void()> then) override;
    // Done once the keeper has taken the clipboard over, or after keeperHandOffLimit seconds.
    void keepContentsAfterExit(std::function<void()> done) override;

    static constexpr double keeperHandOffLimit = 5.0;
    // How often a write is made when another program is found owning the selection after it.
    static constexpr int writeAttempts = 3;
    // The longest wait for the X server's answer to a write.
    static constexpr double writeConfirmationLimit = 0.5;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool clipboardManagerRuns() const;
    bool ownsSelection() const;
    QByteArray selectionName() const;
    class CrossProcessRead;
    void noteChange();
    void deliver(const std::shared_ptr<CrossProcessRead>& read, const QList<PasteboardItem>& items);
    void setOwnContent(const QList<PasteboardItem>& items);
    void startJudging();
    // Its number, counted from the start.
    quint64 sendMarker();
    void checkOwnership();
    void finishWrites();

    const QClipboard::Mode mode_;
    // Qt's own X connection, so that the marker's event also gives Qt a fresh timestamp for
    // the next write. Null on other platforms: writes are then taken as done.
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t markerProperty_ = XCB_NONE;
    xcb_window_t markerWindow_ = XCB_NONE;
    uint8_t ownerChangeEvent_ = 0; // 0 without the XFixes extension
    // The owner the last owner-change event named, and the window Qt watches the selection on
    // (its own owner window).
    xcb_window_t lastOwner_ = XCB_NONE;
    xcb_window_t ownWindow_ = XCB_NONE;
    quint64 foreignChanges_ = 0;
    quint64 foreignChangesAtMarker_ = 0;
    bool ownedAtMarker_ = false;
    bool judged_ = false;
    bool ownerSinceWrite_ = false;
    bool noticesAreThisWrites_ = true;
    quint64 writeMarker_ = 0;
    quint64 markersSent_ = 0;
    quint64 markersSeen_ = 0;
    // The content of the last write until the X server confirmed it ours.
    std::optional<QList<PasteboardItem>> unconfirmed_;
    int attemptsLeft_ = 0;
    std::shared_ptr<WorkItem> confirmationLimit_;
    std::vector<std::function<void()>> afterWrites_;
    QString keeperProgram_;
    qint64 changeCount_ = 0;
    std::vector<std::shared_ptr<CrossProcessRead>> reads_;
};

} // namespace platform
