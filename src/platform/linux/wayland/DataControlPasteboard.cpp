/*
 * Follows, reads and sets the Wayland clipboard through data-control objects. Compositor events
 * enter by static listeners, which pass them to the pasteboard: offers gather their types, then a
 * selection event makes one of them current. A write creates a source that is served from memory
 * until the compositor cancels it. ownSource_ marks our latest write while it still holds, and a
 * round trip after each write or clear tells when callbacks waiting in afterWrites_ may run. Reads
 * of another program's content go through one pipe per type.
 */
#include "platform/linux/wayland/DataControlPasteboard.h"

#include "platform/MainQueue.h"
#include "platform/linux/wayland/PipeTransfer.h"
#include "platform/linux/wayland/WaylandSession.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Plain static functions, as the C listener tables need. The data pointer is the pasteboard given
// to add_listener, and friendship lets them reach its private handlers.
struct DataControlListeners {
    static DataControlPasteboard* of(void* data) { return static_cast<DataControlPasteboard*>(data); }

    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        of(data)->offerIntroduced(offer);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        of(data)->selection(offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1*) { of(data)->deviceFinished(); }
    static void primarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        // Not asked for (version 1), but an offer that comes is not ours to keep.
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type)
    {
        of(data)->offerType(offer, QString::fromUtf8(type));
    }
    static void send(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd)
    {
        of(data)->sourceSend(source, QString::fromUtf8(type), fd);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source) { of(data)->sourceCancelled(source); }
};

namespace {

// The entries must stand in the order of the protocol's events. libwayland keeps the pointer to a
// table rather than a copy, so these live as long as the program.
const zwlr_data_control_device_v1_listener deviceListener = {
    DataControlListeners::dataOffer, DataControlListeners::selection, DataControlListeners::finished,
    DataControlListeners::primarySelection};
const zwlr_data_control_offer_v1_listener offerListener = {DataControlListeners::offerType};
const zwlr_data_control_source_v1_listener sourceListener = {DataControlListeners::send, DataControlListeners::cancelled};

// A read answered without waiting for anyone.
class ImmediateRead : public PasteboardRead {
public:
    // Nothing to hurry: the answer was already posted when this object was handed out.
    void finishNow() override {}
};

} // namespace

// One read of another program's selection: every type through a pipe of its own, read as the
// owner writes it. The owner may never answer; finishNow ends the read with what has come in
// whole.
class DataControlPasteboard::OfferRead : public PasteboardRead {
public:
    OfferRead(QStringList types, std::function<void(QList<PasteboardItem>)> completion)
        : types_(std::move(types)), completion_(std::move(completion))
    {
    }

    void begin(const std::shared_ptr<OfferRead>& self, WaylandSession& session, zwlr_data_control_offer_v1* offer)
    {
        // The read holds itself alive until finish(), so the caller may drop its handle without
        // losing the answer.
        self_ = self;
        for (const QString& type : types_) {
            int fds[2];
            // A type whose pipe cannot be made is left out, and the others are still read.
            if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
                continue;
            zwlr_data_control_offer_v1_receive(offer, type.toUtf8().constData(), fds[1]);
            // The request carries a duplicate; ours goes, so the end of the owner's write is seen.
            close(fds[1]);
            auto reader = std::make_unique<PipeReader>(
                fds[0], [this, type](bool complete, QByteArray bytes) { received(type, complete, std::move(bytes)); });
            readers_.emplace(type, std::move(reader));
        }
        // Sends the buffered requests now; until they reach the owner, nothing is written into the
        // pipes.
        session.flush();
        if (readers_.empty())
            finish();
    }

    void finishNow() override
    {
        if (!completion_)
            return;
        // Left out: the types still coming. Answered on the next turn, as promised.
        std::shared_ptr<OfferRead> keep = self_;
        readers_.clear();
        mainQueue().post([keep] { keep->finish(); });
    }

private:
    void received(const QString& type, bool complete, QByteArray bytes)
    {
        // Bytes of a read that broke off are dropped, so a type is delivered whole or not at all.
        if (complete)
            done_.emplace(type, std::move(bytes));
        // The reader is ended after this call returns.
        std::shared_ptr<OfferRead> keep = self_;
        mainQueue().post([keep, type] {
            keep->readers_.erase(type);
            if (keep->readers_.empty())
                keep->finish();
        });
    }

    void finish()
    {
        // completion_ doubles as the mark of an open read. finish() can be posted both by
        // finishNow() and by a last reader, and only the first call answers.
        if (!completion_)
            return;
        PasteboardItem item;
        // Goes through types_ rather than done_, so the item keeps the owner's order of types and
        // not the map's sorted one.
        for (const QString& type : types_) {
            if (const auto it = done_.find(type); it != done_.end())
                item.setData(type, it->second);
        }
        QList<PasteboardItem> items;
        // When no type came in whole, the answer is an empty list, not a list with an empty item.
        if (!item.entries.isEmpty())
            items.append(item);
        // Moved out before the call, so a finishNow() from inside the completion returns at once.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        // Takes over the reference to itself, so the read is not destroyed before the completion
        // has returned.
        std::shared_ptr<OfferRead> keep = std::move(self_);
        completion(items);
    }

    QStringList types_;
    std::function<void(QList<PasteboardItem>)> completion_;
    std::map<QString, std::unique_ptr<PipeReader>> readers_;
    std::map<QString, QByteArray> done_;
    std::shared_ptr<OfferRead> self_;
};

DataControlPasteboard::DataControlPasteboard(WaylandSession& session, QString keeperProgram, QObject* parent)
    : QObject(parent), session_(session),
      keeperProgram_(keeperProgram.isEmpty() ? defaultKeeperProgram() : std::move(keeperProgram))
{
    connect(&session_, &WaylandSession::disconnecting, this, [this] {
        // Noted before stop() clears device_, so ended() is not emitted again when the compositor
        // had already finished the device.
        const bool wasRunning = device_ != nullptr;
        stop();
        if (wasRunning)
            emit ended();
    });
}

DataControlPasteboard::~DataControlPasteboard() { stop(); }

QString DataControlPasteboard::defaultKeeperProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantu-wayland-clipboard-keeper");
}

bool DataControlPasteboard::start()
{
    if (device_)
        return true;
    // Both the manager and the seat are needed to get a device. Nothing has changed at this point,
    // so start() can be called again later.
    if (!session_.dataControlManager() || !session_.seat())
        return false;
    device_ = zwlr_data_control_manager_v1_get_data_device(session_.dataControlManager(), session_.seat());
    zwlr_data_control_device_v1_add_listener(device_, &deviceListener, this);
    session_.flush();
    return true;
}

void DataControlPasteboard::stop()
{
    // Every protocol object still held is destroyed here, the offers and sources before their
    // device, and the maps are emptied with them so no freed pointer stays behind.
    for (auto& [offer, _] : offers_)
        zwlr_data_control_offer_v1_destroy(offer);
    offers_.clear();
    current_ = nullptr;
    for (auto& [source, _] : sources_)
        zwlr_data_control_source_v1_destroy(source);
    sources_.clear();
    ownSource_ = nullptr;
    if (device_)
        zwlr_data_control_device_v1_destroy(device_);
    device_ = nullptr;
    session_.flush();
}

void DataControlPasteboard::offerIntroduced(zwlr_data_control_offer_v1* offer)
{
    // The entry has to exist before the type events arrive, because offerType() ignores an offer
    // it does not find.
    offers_[offer] = Offer{};
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, this);
}

void DataControlPasteboard::offerType(zwlr_data_control_offer_v1* offer, const QString& type)
{
    if (const auto it = offers_.find(offer); it != offers_.end() && !it->second.types.contains(type))
        it->second.types.append(type);
}

void DataControlPasteboard::selection(zwlr_data_control_offer_v1* offer)
{
    // The offer being replaced is ours to destroy. This also covers an empty selection, where
    // offer is null and current_ becomes null.
    if (current_ && current_ != offer) {
        offers_.erase(current_);
        zwlr_data_control_offer_v1_destroy(current_);
    }
    current_ = offer;
    seenSelection_ = true;
    // Another program's selection cancels our source before it is announced, so while our
    // latest source lives, a selection is ours coming back; an empty one is ours when we
    // cleared the clipboard.
    bool own = false;
    if (offer) {
        own = ownSource_ != nullptr;
    } else if (pendingOwnClears_ > 0) {
        --pendingOwnClears_;
        own = true;
    }
    currentIsOwn_ = offer && own;
    // For example, another program's selection at start makes the count 1 and our write makes it
    // 2. Our selection coming back leaves it at 2, and the next foreign one, after the cancel has
    // cleared ownSource_, makes it 3.
    if (!own)
        ++changeCount_;
    emit selectionChanged();
}

void DataControlPasteboard::deviceFinished()
{
    stop();
    emit ended();
}

std::shared_ptr<PasteboardRead> DataControlPasteboard::readItems(std::function<void(QList<PasteboardItem>)> completion)
{
    // An empty clipboard and our own content are answered from memory, without a pipe to
    // ourselves. The answer is still posted, so the completion runs after this call has returned.
    if (!current_ || (currentIsOwn_ && ownSource_)) {
        QList<PasteboardItem> items;
        if (current_ && ownSource_)
            items.append(sources_.at(ownSource_).item);
        mainQueue().post([completion = std::move(completion), items] { completion(items); });
        return std::make_shared<ImmediateRead>();
    }
    auto read = std::make_shared<OfferRead>(offers_.at(current_).types, std::move(completion));
    read->begin(read, session_, current_);
    return read;
}

void DataControlPasteboard::clearContents()
{
    if (!device_)
        return;
    // Counted here, even when the clipboard is already empty; the empty selection that comes back
    // is matched by pendingOwnClears_ and not counted twice.
    ++changeCount_;
    // Only a selection that exists is announced as gone.
    if (current_ || ownSource_) {
        ++pendingOwnClears_;
        zwlr_data_control_device_v1_set_selection(device_, nullptr);
        // The source itself stays in sources_ until the compositor cancels it, and
        // sourceCancelled() then frees it.
        ownSource_ = nullptr;
        everWritten_ = true;
        ++writesInFlight_;
        session_.afterRoundTrip([self = QPointer<DataControlPasteboard>(this)] {
            if (self)
                self->writeRoundTripDone();
        });
    }
}

bool DataControlPasteboard::writeObjects(const QList<PasteboardItem>& items)
{
    if (!device_)
        return false;
    PasteboardItem merged;
    for (const PasteboardItem& item : items) {
        // The first item that has a type wins. Items {text "a"} and {text "b", html "x"} merge
        // into text "a" with html "x".
        for (const auto& [type, data] : item.entries) {
            if (!merged.hasType(type))
                merged.setData(type, data);
        }
    }
    // A source without types would offer nothing, so writing no content is treated as a clear.
    if (merged.entries.isEmpty()) {
        clearContents();
        return true;
    }
    // Wayland programs ask for text by other names too (GTK by the charset one, XWayland's
    // bridge by the X11 ones): plain text is offered under each of them that is missing.
    if (merged.hasType(Pasteboard::plainTextType())) {
        const QByteArray text = merged.dataForType(Pasteboard::plainTextType());
        for (const char* alias : {"text/plain;charset=utf-8", "UTF8_STRING", "TEXT", "STRING"}) {
            if (!merged.hasType(QString::fromLatin1(alias)))
                merged.setData(QString::fromLatin1(alias), text);
        }
    }
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(session_.dataControlManager());
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    // The types must all be offered before set_selection, as the protocol allows no additions to a
    // source already in use.
    for (const QString& type : merged.types())
        zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
    // Earlier sources stay in the map beside this one, since each may be asked for data until its
    // own cancel arrives.
    sources_[source] = Source{merged};
    zwlr_data_control_device_v1_set_selection(device_, source);
    ownSource_ = source;
    everWritten_ = true;
    ++changeCount_;
    ++writesInFlight_;
    // The round trip may end after this object is gone, so the callback holds only a guarded
    // pointer.
    session_.afterRoundTrip([self = QPointer<DataControlPasteboard>(this)] {
        if (self)
            self->writeRoundTripDone();
    });
    return true;
}

void DataControlPasteboard::sourceSend(zwlr_data_control_source_v1* source, const QString& type, int fd)
{
    const auto it = sources_.find(source);
    // The descriptor is ours even when the source is unknown; left open, the program reading the
    // other end would never see the end of the data.
    if (it == sources_.end()) {
        close(fd);
        return;
    }
    PipeWriter::start(fd, it->second.item.dataForType(type), this);
}

void DataControlPasteboard::sourceCancelled(zwlr_data_control_source_v1* source)
{
    // The cancel of an older source, replaced by our own newer write or clear, must not touch the
    // state of the latest one.
    if (source == ownSource_) {
        ownSource_ = nullptr;
        currentIsOwn_ = false;
    }
    sources_.erase(source);
    zwlr_data_control_source_v1_destroy(source);
}

void DataControlPasteboard::writeRoundTripDone()
{
    // Only the last round trip decides. After two quick writes the count is 2: the first reply
    // lowers it to 1 and returns, the second reaches 0 and settles the waiting callbacks.
    if (--writesInFlight_ > 0)
        return;
    std::vector<std::function<void()>> waiting;
    // The list is emptied before the check, so callbacks are dropped for good when another program
    // has the clipboard. It also lets a callback call afterWrites() without changing the list
    // being walked.
    waiting.swap(afterWrites_);
    // A clear leaves no source: then the empty clipboard is what was asked for.
    const bool ours = ownSource_ != nullptr || (current_ == nullptr && pendingOwnClears_ == 0);
    if (!ours)
        return;
    for (auto& then : waiting)
        then();
}

void DataControlPasteboard::afterWrites(std::function<void()> then)
{
    if (writesInFlight_ > 0) {
        afterWrites_.push_back(std::move(then));
        return;
    }
    // With nothing in flight, `then` runs if we never wrote, still own the selection or the
    // clipboard is empty. Otherwise another program's content is there and the callback is dropped
    // without a word.
    if (!everWritten_ || ownSource_ || !current_)
        then();
}

void DataControlPasteboard::keepContentsAfterExit(std::function<void()> done)
{
    // With no content of ours or no keeper to run, there is nothing to hand over, yet done is
    // still posted so that quitting goes on.
    if (!ownSource_ || !QFileInfo(keeperProgram_).isExecutable()) {
        mainQueue().post(std::move(done));
        return;
    }
    QProcess keeper;
    keeper.setProgram(keeperProgram_);
    keeper.setStandardInputFile(QProcess::nullDevice());
    keeper.setStandardOutputFile(QProcess::nullDevice());
    keeper.setStandardErrorFile(QProcess::nullDevice());
    // Started detached, so the keeper lives on after this process and the local QProcess are gone.
    if (!keeper.startDetached()) {
        mainQueue().post(std::move(done));
        return;
    }
    // The keeper copies what we serve, then takes the selection over: losing it is the sign.
    auto finished = std::make_shared<bool>(false);
    // Both the selection signal and the time limit may call this. The shared flag lets done run
    // once, whichever comes first.
    auto finish = [finished, done] {
        if (*finished)
            return;
        *finished = true;
        done();
    };
    // Shared because the slot needs the connection to disconnect itself, but connect() returns it
    // only after the slot has been built.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &DataControlPasteboard::selectionChanged, this, [this, finish, connection] {
        // Our own selection coming back emits the signal too, so the loss of ownSource_ is tested
        // and not just the signal.
        if (!ownSource_) {
            disconnect(*connection);
            finish();
        }
    });
    // Lets the quit go on even when the keeper never takes the selection.
    mainQueue().after(keeperHandOffLimit, finish);
}

} // namespace platform
