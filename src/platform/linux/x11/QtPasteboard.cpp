#include "platform/linux/x11/QtPasteboard.h"

#include "platform/MainQueue.h"
#include "platform/linux/x11/X11SelectionReader.h"
#include "platform/linux/x11/XcbReply.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <thread>

namespace platform {

namespace {

// Formats Qt lists for content of our own that are not content: the selection protocol's own
// targets, and Qt's in-process image form of the image types that are listed anyway.
bool isContentFormat(const QString& format)
{
    static const QStringList notContent{QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
                                        QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
                                        QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
                                        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("application/x-qt-image")};
    return !notContent.contains(format);
}

QList<PasteboardItem> copyOfOwnContent(const QMimeData* mime)
{
    if (!mime)
        return {};
    PasteboardItem item;
    for (const QString& format : mime->formats()) {
        if (isContentFormat(format))
            item.setData(format, mime->data(format));
    }
    if (item.entries.isEmpty())
        return {};
    return {item};
}

bool isTextTarget(const QByteArray& target)
{
    return target == "UTF8_STRING" || target == "STRING" || target == "TEXT" || target == "text/plain";
}

// The selection's targets under the names QClipboard gives them, so that writing the item back
// offers what the owner offered: the X text targets become the one "text/plain" (UTF-8, taken
// from the best-defined of them), every other target keeps its name and bytes.
QList<PasteboardItem> itemsFromSelection(const SelectionContent& content)
{
    QByteArray text;
    bool hasText = false;
    for (const char* preferred : {"UTF8_STRING", "STRING", "TEXT", "text/plain"}) {
        for (const SelectionTarget& target : content.targets) {
            if (!hasText && target.name == preferred) {
                text = target.name == "STRING" ? QString::fromLatin1(target.data).toUtf8() : target.data;
                hasText = true;
            }
        }
    }
    PasteboardItem item;
    for (const SelectionTarget& target : content.targets) {
        if (isTextTarget(target.name))
            item.setData(Pasteboard::plainTextType(), text);
        else
            item.setData(QString::fromLatin1(target.name), target.data);
    }
    if (item.entries.isEmpty())
        return {};
    return {item};
}

// The owner-change notice of the XFixes extension, as the X protocol lays it out.
struct OwnerChangeEvent {
    uint8_t responseType;
    uint8_t subtype;
    uint16_t sequence;
    xcb_window_t window;
    xcb_window_t owner;
    xcb_atom_t selection;
    xcb_timestamp_t timestamp;
    xcb_timestamp_t selectionTimestamp;
    uint8_t pad[8];
};
static_assert(sizeof(OwnerChangeEvent) == 32);

// The event code of XFixes' owner-change notice on this connection; 0 without the extension.
uint8_t ownerChangeEventCode(xcb_connection_t* connection)
{
    static const char name[] = "XFIXES";
    XcbReply<xcb_query_extension_reply_t> reply{
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr)};
    if (!reply || !reply->present)
        return 0;
    return reply->first_event; // SelectionNotify is the extension's first event
}

// A read that had nothing to wait for.
class ReadOfOwnContent : public PasteboardRead {
public:
    void finishNow() override {}
};

} // namespace

// One read of another program's clipboard on a thread of its own. finishNow wakes the thread
// through an eventfd; the thread posts what it read to the main queue and ends.
class QtPasteboard::CrossProcessRead : public PasteboardRead {
public:
    explicit CrossProcessRead(std::function<void(QList<PasteboardItem>)> completion)
        : completion(std::move(completion)), cancelFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~CrossProcessRead() override
    {
        finishNow();
        join();
        if (cancelFd_ >= 0)
            close(cancelFd_);
    }

    void start(std::weak_ptr<CrossProcessRead> self, QPointer<QtPasteboard> pasteboard, QByteArray selection)
    {
        MainQueue* queue = &mainQueue();
        worker_ = std::thread([this, self, pasteboard, queue, selection] {
            const QList<PasteboardItem> items = itemsFromSelection(readSelection(selection));
            queue->post([self, pasteboard, items] {
                std::shared_ptr<CrossProcessRead> read = self.lock();
                if (read && pasteboard)
                    pasteboard->deliver(read, items);
            });
        });
    }

    void finishNow() override
    {
        const uint64_t one = 1;
        if (cancelFd_ >= 0) [[maybe_unused]]
            ssize_t ignored = write(cancelFd_, &one, sizeof one);
    }

    void join()
    {
        if (worker_.joinable())
            worker_.join();
    }

    std::function<void(QList<PasteboardItem>)> completion;

private:
    SelectionContent readSelection(const QByteArray& selection)
    {
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        SelectionContent content;
        if (!xcb_connection_has_error(connection)) {
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; i < screenNumber && screens.rem; ++i)
                xcb_screen_next(&screens);
            if (screens.rem) {
                X11SelectionReader reader(connection, screens.data->root, cancelFd_);
                content = reader.read(selection, [](const QByteArray&) { return true; });
            }
        }
        xcb_disconnect(connection);
        return content;
    }

    int cancelFd_;
    std::thread worker_;
};

QString QtPasteboard::defaultKeeperProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantu-clipboard-keeper");
}

QtPasteboard::QtPasteboard(QClipboard::Mode mode, QString keeperProgram)
    : mode_(mode), keeperProgram_(std::move(keeperProgram))
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == mode_)
            noteChange();
    });
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    ownerChangeEvent_ = ownerChangeEventCode(connection_);
    if (!ownerChangeEvent_)
        return;
    selection_ = internAtom(connection_, selectionName());
    markerProperty_ = internAtom(connection_, "_VANTU_DICTATE_WRITE_MARKER");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    if (!screens.rem)
        return;
    // An unmapped window of our own: a property change on it comes back as an event with the
    // server's time, after every event the server sent before it.
    markerWindow_ = xcb_generate_id(connection_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, markerWindow_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool QtPasteboard::ownsSelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return mode_ == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
}

QByteArray QtPasteboard::selectionName() const { return mode_ == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY"; }

QtPasteboard::~QtPasteboard()
{
    if (markerWindow_ != XCB_NONE) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        xcb_destroy_window(connection_, markerWindow_);
        xcb_flush(connection_);
    }
    for (const auto& read : reads_)
        read->finishNow();
    reads_.clear(); // each joins its thread
}

void QtPasteboard::noteChange() { ++changeCount_; }

std::shared_ptr<PasteboardRead> QtPasteboard::readItems(std::function<void(QList<PasteboardItem>)> completion)
{
    if (ownsSelection()) {
        // Our own content is in this process: no one to wait for.
        auto items = copyOfOwnContent(QGuiApplication::clipboard()->mimeData(mode_));
        mainQueue().post([items, completion = std::move(completion)] { completion(items); });
        return std::make_shared<ReadOfOwnContent>();
    }
    auto read = std::make_shared<CrossProcessRead>(std::move(completion));
    reads_.push_back(read);
    read->start(read, this, selectionName());
    return read;
}

void QtPasteboard::deliver(const std::shared_ptr<CrossProcessRead>& read, const QList<PasteboardItem>& items)
{
    auto completion = std::move(read->completion);
    read->completion = nullptr;
    read->join(); // it ended with the post that brought us here
    reads_.erase(std::remove(reads_.begin(), reads_.end(), read), reads_.end());
    if (completion)
        completion(items);
}

bool QtPasteboard::clipboardManagerRuns() const
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t manager = internAtom(connection, "CLIPBOARD_MANAGER");
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), nullptr);
    const bool runs = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return runs;
}

void QtPasteboard::keepContentsAfterExit(std::function<void()> done)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [pending] {
        if (std::function<void()> done = std::exchange(*pending, nullptr))
            done();
    };
    // A clipboard manager is handed the content by Qt itself as the application object goes
    // (it asks the manager to SAVE_TARGETS and serves it meanwhile).
    if (!ownsSelection() || clipboardManagerRuns() || !QFileInfo(keeperProgram_).isExecutable()) {
        mainQueue().post(finish);
        return;
    }
    QProcess keeper;
    keeper.setProgram(keeperProgram_);
    keeper.setArguments({QString::fromLatin1(selectionName())});
    keeper.setStandardInputFile(QProcess::nullDevice());
    keeper.setStandardOutputFile(QProcess::nullDevice());
    keeper.setStandardErrorFile(QProcess::nullDevice());
    if (!keeper.startDetached()) {
        mainQueue().post(finish);
        return;
    }
    // The keeper copies what we serve, then takes the selection over: losing it is the sign.
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this, finish, watch](QClipboard::Mode) {
        if (!ownsSelection()) {
            QObject::disconnect(*watch);
            finish();
        }
    });
    mainQueue().after(keeperHandOffLimit, finish);
}

void QtPasteboard::clearContents()
{
    const qint64 before = changeCount_;
    QGuiApplication::clipboard()->clear(mode_);
    // A write of our own counts as a change even where the clipboard reports it late or not.
    if (changeCount_ == before)
        noteChange();
    // An empty selection is nobody's to confirm.
    finishWrites();
}

void QtPasteboard::setOwnContent(const QList<PasteboardItem>& items)
{
    auto* mime = new QMimeData;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, data] : item.entries) {
            // Stored exactly as given: no text or image conversion on the way.
            if (!mime->hasFormat(type))
                mime->setData(type, data);
        }
    }
    const qint64 before = changeCount_;
    // Qt takes the selection over from whoever has it, without emptying it first.
    QGuiApplication::clipboard()->setMimeData(mime, mode_);
    if (changeCount_ == before)
        noteChange();
}

bool QtPasteboard::writeObjects(const QList<PasteboardItem>& items)
{
    if (items.isEmpty()) {
        clearContents();
        return true;
    }
    setOwnContent(items);
    if (markerWindow_ == XCB_NONE)
        return true;
    unconfirmed_ = items;
    attemptsLeft_ = writeAttempts - 1;
    startJudging();
    writeMarker_ = sendMarker();
    if (confirmationLimit_)
        confirmationLimit_->cancel();
    QPointer<QtPasteboard> self(this);
    confirmationLimit_ = mainQueue().after(writeConfirmationLimit, [self] {
        if (self)
            self->finishWrites();
    });
    return true;
}

void QtPasteboard::startJudging()
{
    judged_ = false;
    ownerSinceWrite_ = false;
    // With every marker back, every notice of an earlier write of ours has been seen: a notice
    // naming us from now on is this write's. Otherwise only the owner at the marker can tell.
    noticesAreThisWrites_ = markersSeen_ == markersSent_;
}

quint64 QtPasteboard::sendMarker()
{
    ++markersSent_;
    // An empty append changes nothing but is reported with the server's time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, markerWindow_, markerProperty_, XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    xcb_flush(connection_);
    return markersSent_;
}

bool QtPasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == ownerChangeEvent_) {
        const auto* change = reinterpret_cast<const OwnerChangeEvent*>(event);
        if (change->selection == selection_) {
            lastOwner_ = change->owner;
            // Qt watches the selection on its owner window; a notice names that window.
            ownWindow_ = change->window;
            if (change->owner == ownWindow_)
                ownerSinceWrite_ = true;
            // Qt does not take its time from these notices: without an event of ours with a
            // later time, our next write would come with a timestamp older than the new owner's
            // and the server would ignore it.
            if (change->owner != ownWindow_) {
                ++foreignChanges_;
                sendMarker();
            }
        }
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == markerWindow_ && notify->atom == markerProperty_ && ++markersSeen_ == writeMarker_
            && unconfirmed_) {
            // Every owner change up to the latest write has been seen: judged now, before
            // later changes (the user copying something) come in.
            // Our write took effect when the server reported us as the owner after it, whoever
            // took the selection since; without that report the server ignored it.
            ownedAtMarker_ = noticesAreThisWrites_ ? ownerSinceWrite_ : lastOwner_ != XCB_NONE && lastOwner_ == ownWindow_;
            foreignChangesAtMarker_ = foreignChanges_;
            judged_ = true;
            // Qt takes the event's time as its own once this filter has let it through: a write
            // made again after it comes with a timestamp no older than any owner's before it.
            QPointer<QtPasteboard> self(this);
            mainQueue().post([self] {
                if (self)
                    self->checkOwnership();
            });
        }
    }
    return false;
}

void QtPasteboard::checkOwnership()
{
    if (!unconfirmed_ || !judged_)
        return; // done already, or a write made since waits for its own marker
    // Another program that took the selection after the marker has replaced our content as
    // anyone may: that is no failed write.
    if (ownedAtMarker_ || foreignChanges_ != foreignChangesAtMarker_ || attemptsLeft_ <= 0) {
        finishWrites();
        return;
    }
    --attemptsLeft_;
    startJudging();
    setOwnContent(*unconfirmed_);
    writeMarker_ = sendMarker();
}

void QtPasteboard::finishWrites()
{
    unconfirmed_.reset();
    judged_ = false;
    if (confirmationLimit_) {
        confirmationLimit_->cancel();
        confirmationLimit_.reset();
    }
    std::vector<std::function<void()>> waiting;
    waiting.swap(afterWrites_);
    for (auto& then : waiting)
        then();
}

void QtPasteboard::afterWrites(std::function<void()> then)
{
    if (!then)
        return;
    if (!unconfirmed_) {
        then();
        return;
    }
    afterWrites_.push_back(std::move(then));
}

} // namespace platform
