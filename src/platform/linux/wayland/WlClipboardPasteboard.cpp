/*
 * Serves the clipboard through the wl-copy and wl-paste programs. A watching process reports each
 * change as text, which readWatch parses and report stores in contents_, so reads are answered
 * from that copy. Our writes update contents_ and changeCount_ at once and then run one wl-copy at
 * a time from a queue. echoes_ remembers what each write should bring back, so that our own change
 * is not counted twice. Changes by other programs are seen only after start.
 */
#include "platform/linux/wayland/WlClipboardPasteboard.h"

#include "platform/MainQueue.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

// Run by `wl-paste --watch` at every change: each type on a line of its own, a tab and its
// bytes in base64, and an empty line to end the report. The content wl-paste hands on
// standard input is not needed (each type is read afresh).
const char* const reportScript =
    "exec </dev/null; p=\"$1\"; "
    "\"$p\" --list-types 2>/dev/null | while IFS= read -r t; do "
    "printf '%s\\t' \"$t\"; \"$p\" --no-newline --type \"$t\" 2>/dev/null | base64 -w0; printf '\\n'; done; "
    "printf '\\n'";

// The type a one-type clipboard keeps of an item.
QString typeToWrite(const PasteboardItem& item)
{
    // Text goes first: an item with HTML followed by plain text is written as plain text. Without
    // text the first entry is taken, and an item without entries gives an empty type, which
    // writeObjects turns into a clear.
    for (const QString& preferred : {QStringLiteral("text/plain;charset=utf-8"), Pasteboard::plainTextType()}) {
        if (item.hasType(preferred))
            return preferred;
    }
    return item.entries.isEmpty() ? QString() : item.entries.first().first;
}

} // namespace

WlClipboardPasteboard::WlClipboardPasteboard(QString wlCopy, QString wlPaste, QObject* parent)
    : QObject(parent),
      wlCopy_(wlCopy.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("wl-copy")) : std::move(wlCopy)),
      wlPaste_(wlPaste.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("wl-paste")) : std::move(wlPaste))
{
}

WlClipboardPasteboard::~WlClipboardPasteboard()
{
    // Disconnected before the kill, so that the finished handler does not run on an object being
    // destroyed.
    if (watch_) {
        watch_->disconnect(this);
        watch_->kill();
        watch_->waitForFinished(1000);
    }
    // The process is a child and is destroyed only after this body; it must not call writeFinished
    // by then.
    if (writing_)
        writing_->disconnect(this);
}

void WlClipboardPasteboard::start()
{
    if (watch_ || !isAvailable())
        return;
    watch_ = new QProcess(this);
    watch_->setStandardErrorFile(QProcess::nullDevice());
    connect(watch_, &QProcess::readyReadStandardOutput, this, &WlClipboardPasteboard::readWatch);
    connect(watch_, &QProcess::started, this, &WlClipboardPasteboard::watchStarted);
    connect(watch_, &QProcess::finished, this, [this] {
        watch_->deleteLater();
        watch_ = nullptr;
        emit watchEnded();
    });
    // A process that never started sends no finished signal, so the same cleanup is done here. A
    // crash does send it and is left to the handler above.
    connect(watch_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && watch_) {
            watch_->deleteLater();
            watch_ = nullptr;
            emit watchEnded();
        }
    });
    // The second sh fills the script's $0, so that wlPaste_ arrives as $1.
    watch_->start(wlPaste_, {QStringLiteral("--watch"), QStringLiteral("sh"), QStringLiteral("-c"),
                             QString::fromLatin1(reportScript), QStringLiteral("sh"), wlPaste_});
}

void WlClipboardPasteboard::readWatch()
{
    // Output comes in pieces cut at arbitrary points; an unfinished line stays in the buffer until
    // the rest arrives.
    watchBuffer_ += watch_->readAllStandardOutput();
    qsizetype end;
    while ((end = watchBuffer_.indexOf('\n')) >= 0) {
        const QByteArray line = watchBuffer_.left(end);
        watchBuffer_.remove(0, end + 1);
        // The line text/plain, a tab and aGk= followed by an empty line reports one item holding
        // "hi". An empty line alone reports an empty clipboard, as an empty list.
        if (line.isEmpty()) {
            QList<PasteboardItem> contents;
            if (!pendingEntries_.isEmpty())
                contents.append(PasteboardItem{pendingEntries_});
            pendingEntries_.clear();
            report(contents);
            continue;
        }
        const qsizetype tab = line.indexOf('\t');
        // Skips a line without a tab (-1) or without a type before it (0).
        if (tab <= 0)
            continue;
        pendingEntries_.append({QString::fromUtf8(line.left(tab)), QByteArray::fromBase64(line.mid(tab + 1))});
    }
}

void WlClipboardPasteboard::report(const QList<PasteboardItem>& contents)
{
    ++reports_;
    // One of our writes coming back (or a later one having overtaken it): already counted, and
    // while later writes of ours are under way what they wrote stands.
    for (size_t i = 0; i < echoes_.size(); ++i) {
        // An echo without bytes stands for a clear and matches an empty report; one with bytes
        // needs them under the type that was written.
        const auto& [type, bytes] = echoes_[i];
        const bool matches = bytes ? (contents.size() == 1 && contents.first().hasType(type) &&
                                      contents.first().dataForType(type) == *bytes)
                                   : contents.isEmpty();
        if (matches) {
            // Quick writes may be reported only in part: with A, B and C waiting, a report of B
            // drops A and B, and contents_ stays as C left it. Once no echo is left, the report
            // itself becomes the content.
            echoes_.erase(echoes_.begin(), echoes_.begin() + qsizetype(i) + 1);
            if (echoes_.empty())
                contents_ = contents;
            emit contentsReported();
            return;
        }
    }
    contents_ = contents;
    ++changeCount_;
    emit contentsReported();
}

void WlClipboardPasteboard::clearContents()
{
    if (!isAvailable())
        return;
    // Counted before wl-copy has run, so the caller sees its own change at once.
    ++changeCount_;
    contents_.clear();
    enqueue({{QStringLiteral("--clear")}, {}, std::nullopt, {}});
}

bool WlClipboardPasteboard::writeObjects(const QList<PasteboardItem>& items)
{
    if (!isAvailable())
        return false;
    // The items are folded into one, and the first to bring a type keeps it: of two texts "a" and
    // "b" only "a" remains.
    PasteboardItem merged;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, data] : item.entries) {
            if (!merged.hasType(type))
                merged.setData(type, data);
        }
    }
    const QString type = typeToWrite(merged);
    if (type.isEmpty()) {
        clearContents();
        return true;
    }
    ++changeCount_;
    // Holds all merged types although wl-copy gets just one; the report of the last write replaces
    // it.
    contents_ = {merged};
    const QByteArray bytes = merged.dataForType(type);
    enqueue({{QStringLiteral("--type"), type}, bytes, bytes, type});
    return true;
}

void WlClipboardPasteboard::afterWrites(std::function<void()> then)
{
    // Runs inside this call when nothing is queued; otherwise it waits until the queue has
    // drained, writes added later included.
    if (!writing_ && writes_.empty()) {
        then();
        return;
    }
    afterWrites_.push_back(std::move(then));
}

void WlClipboardPasteboard::enqueue(Write write)
{
    // Kept in the order of the writes, which report relies on when it drops the earlier ones.
    echoes_.emplace_back(write.type, write.echo);
    writes_.push_back(std::move(write));
    if (!writing_)
        runNextWrite();
}

void WlClipboardPasteboard::runNextWrite()
{
    if (writes_.empty()) {
        std::vector<std::function<void()>> waiting;
        // Swapped out first, since a callback may write or wait again and would otherwise change
        // the vector during the loop.
        waiting.swap(afterWrites_);
        for (auto& then : waiting)
            then();
        return;
    }
    Write write = std::move(writes_.front());
    writes_.pop_front();
    writing_ = new QProcess(this);
    // wl-copy leaves a process behind that serves the content; it must not hold our pipes.
    writing_->setStandardOutputFile(QProcess::nullDevice());
    writing_->setStandardErrorFile(QProcess::nullDevice());
    connect(writing_, &QProcess::finished, this, &WlClipboardPasteboard::writeFinished);
    connect(writing_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            writeFinished();
    });
    writing_->start(wlCopy_, write.arguments);
    if (!write.input.isEmpty() || write.echo)
        writing_->write(write.input);
    // wl-copy reads its input to the end, so it would wait for more if the channel stayed open.
    writing_->closeWriteChannel();
    QProcess* process = writing_;
    // The pointer is compared because writing_ may be a later write by then. A kill leads to
    // writeFinished, so a hanging wl-copy does not hold up the queue.
    writeDeadline_ = mainQueue().after(writeTimeLimit, [this, process] {
        if (writing_ == process)
            process->kill();
    });
}

void WlClipboardPasteboard::writeFinished()
{
    if (!writing_)
        return;
    if (writeDeadline_)
        writeDeadline_->cancel();
    writeDeadline_.reset();
    // writeFinished goes by writing_ alone, so a late signal from this process could otherwise end
    // the next write.
    writing_->disconnect(this);
    writing_->deleteLater();
    writing_ = nullptr;
    runNextWrite();
}

namespace {
// A read answered from the copy kept by the watch: there is nothing to wait for.
class ImmediateRead : public PasteboardRead {
public:
    void finishNow() override {}
};
} // namespace

std::shared_ptr<PasteboardRead> WlClipboardPasteboard::readItems(std::function<void(QList<PasteboardItem>)> completion)
{
    // The contents are copied now, so a write made before the completion runs does not alter its
    // result.
    platform::mainQueue().post([completion = std::move(completion), items = contents_] { completion(items); });
    return std::make_shared<ImmediateRead>();
}

// Content already written is served by the process wl-copy left behind, so nothing has to be
// handed over.
void WlClipboardPasteboard::keepContentsAfterExit(std::function<void()> done) { platform::mainQueue().post(std::move(done)); }

} // namespace platform
