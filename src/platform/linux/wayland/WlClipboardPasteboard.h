#pragma once

#include "platform/Pasteboard.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace platform {

class WorkItem;

// The Wayland clipboard through the data-control protocol, which lets a program without a
// focused window read and set it, by way of Debian's wl-clipboard (wl-paste, wl-copy). wlroots
// compositors let an XWayland program read the clipboard only while one of its own windows has
// the focus, so this is what works for a background program there.
//
// `wl-paste --watch` reports every change of the clipboard with all its types and bytes, and
// the last report is what a read gives: nothing here waits for another program.
// Writes run one after another through wl-copy, which stays behind to serve the content as
// its owner. A clipboard holds one item of one type in wl-copy: of several types the plain
// text is written (else the first). Our own writes coming back through the watch are no
// change of another program's and do not raise the change count a second time. Main thread.
class WlClipboardPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit WlClipboardPasteboard(QString wlCopy = {}, QString wlPaste = {}, QObject* parent = nullptr);
    ~WlClipboardPasteboard() override;

    // Whether both programs are installed.
    bool isAvailable() const { return !wlCopy_.isEmpty() && !wlPaste_.isEmpty(); }
    // Starts watching the clipboard; watchStarted() says when the watch runs (an empty
    // clipboard is reported only once it changes), watchEnded() when the compositor refused it.
    void start();
    bool isWatching() const { return watch_ != nullptr; }
    // Whether the first report of the clipboard has come in.
    bool hasContents() const { return reports_ > 0; }

    // The clipboard as the watch last reported it.
    QList<PasteboardItem> pasteboardItems() const { return contents_; }
    // Answers with the watch's last report, on the next turn of the main queue.
    std::shared_ptr<PasteboardRead> readItems(std::function<void(QList<PasteboardItem>)> completion) override;
    // wl-copy stays behind as the content's owner when this process ends: nothing to hand on.
    void keepContentsAfterExit(std::function<void()> done) override;
    void clearContents() override;
    bool writeObjects(const QList<PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }

    // Runs `then` once every write asked for so far has reached the compositor (at once when
    // none is under way).
    void afterWrites(std::function<void()> then);

    // The bounded time one wl-copy may take before it is stopped.
    static constexpr double writeTimeLimit = 3.0;

signals:
    void contentsReported();
    void watchStarted();
    void watchEnded();

private:
    struct Write {
        QStringList arguments;
        QByteArray input;
        // What the watch reports once it landed: none for a cleared clipboard.
        std::optional<QByteArray> echo;
        QString type;
    };

    void enqueue(Write write);
    void runNextWrite();
    void writeFinished();
    void readWatch();
    void report(const QList<PasteboardItem>& contents);

    QString wlCopy_;
    QString wlPaste_;
    QProcess* watch_ = nullptr;
    QByteArray watchBuffer_;
    QList<QPair<QString, QByteArray>> pendingEntries_;
    QList<PasteboardItem> contents_;
    qint64 changeCount_ = 0;
    int reports_ = 0;

    std::deque<Write> writes_;
    QProcess* writing_ = nullptr;
    std::shared_ptr<WorkItem> writeDeadline_;
    std::vector<std::function<void()>> afterWrites_;
    // Writes whose report has not come back yet: (type, bytes) or a clear.
    std::deque<std::pair<QString, std::optional<QByteArray>>> echoes_;
};

} // namespace platform
