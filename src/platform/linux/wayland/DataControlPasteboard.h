#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace platform {

class WaylandSession;
struct DataControlListeners;

// The Wayland clipboard through the data-control protocol (zwlr_data_control_manager_v1, offered
// by wlroots compositors), spoken on our own Wayland connection: a program without a focused
// window may read and set it there, which XWayland's bridged clipboard does not allow.
//
// Reads ask the current owner for every type it offers, through pipes watched on the main
// thread. Writes offer every type of the items (merged into the one item a Wayland clipboard
// holds) and serve them from memory. The change count rises at each of our writes and at each
// selection of another program; our own selection coming back is not counted again. At quit,
// a small keeper program (vantu-wayland-clipboard-keeper, next to the executable) copies what
// we own and serves it on. Main thread.
class DataControlPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // keeperProgram: empty for the one next to the executable.
    explicit DataControlPasteboard(WaylandSession& session, QString keeperProgram = {}, QObject* parent = nullptr);
    ~DataControlPasteboard() override;

    // Starts following the clipboard; false when the compositor offers no data-control.
    bool start();
    bool isRunning() const { return device_ != nullptr; }
    // Whether the first selection (sent when we bind) has arrived.
    bool hasSeenSelection() const { return seenSelection_; }

    std::shared_ptr<PasteboardRead> readItems(std::function<void(QList<PasteboardItem>)> completion) override;
    void clearContents() override;
    bool writeObjects(const QList<PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }
    void keepContentsAfterExit(std::function<void()> done) override;

    // Runs `then` once the compositor has taken every write asked for so far, and only when our
    // latest write is then the current selection: a paste never goes with another program's
    // (stale) content. Runs at once when nothing of ours is under way; dropped when another
    // program took the clipboard meanwhile.
    void afterWrites(std::function<void()> then);
    // Whether our latest write is the current selection, as the compositor last told.
    bool ownsSelection() const { return ownSource_ != nullptr; }

    static QString defaultKeeperProgram();
    // How long the keeper may take to copy our content at quit.
    static constexpr double keeperHandOffLimit = 3.0;

signals:
    void selectionChanged();
    // The compositor ended the device (it stopped offering data-control).
    void ended();

private:
    struct Offer {
        QStringList types;
    };
    struct Source {
        PasteboardItem item;
    };
    class OfferRead;
    class Sender;
    friend struct DataControlListeners;

    void offerIntroduced(zwlr_data_control_offer_v1* offer);
    void offerType(zwlr_data_control_offer_v1* offer, const QString& type);
    void selection(zwlr_data_control_offer_v1* offer);
    void deviceFinished();
    void sourceSend(zwlr_data_control_source_v1* source, const QString& type, int fd);
    void sourceCancelled(zwlr_data_control_source_v1* source);
    void writeRoundTripDone();
    void stop();

    WaylandSession& session_;
    QString keeperProgram_;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::map<zwlr_data_control_offer_v1*, Offer> offers_;
    zwlr_data_control_offer_v1* current_ = nullptr;
    // The current selection is our own source's (its content is in sources_).
    bool currentIsOwn_ = false;
    bool seenSelection_ = false;
    std::map<zwlr_data_control_source_v1*, Source> sources_;
    zwlr_data_control_source_v1* ownSource_ = nullptr;
    int pendingOwnClears_ = 0;
    bool everWritten_ = false;
    int writesInFlight_ = 0;
    std::vector<std::function<void()>> afterWrites_;
    qint64 changeCount_ = 0;
};

} // namespace platform
