/*
 * Keeps an ordered list of the owners of one X selection, gathered by a background thread and open
 * to queries while it runs. The constructor subscribes to owner changes and then starts the
 * thread, which appends the matching events under a mutex that the query methods take as well. A
 * caller notes size() before an action and passes that number as `from` afterwards, so that only
 * later changes count. The destructor wakes the thread through an eventfd and joins it before
 * closing the connection.
 */
#pragma once
// Records who owns a selection, change by change, as the X server reports it to any client
// (XFixes owner-change events), on a connection and thread of its own.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace desktoptest {

class SelectionOwnerLog {
public:
    struct Change {
        xcb_window_t owner;
        uint8_t subtype; // XCB_XFIXES_SELECTION_EVENT_*
    };

    explicit SelectionOwnerLog(const QByteArray& selection = "CLIPBOARD") : stopFd_(eventfd(0, EFD_CLOEXEC))
    {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        // Without XFixes no thread is started, running_ stays false and the list stays empty.
        if (!xfixes || !xfixes->present)
            return;
        firstEvent_ = xfixes->first_event;
        // XFixes expects a client to state its version before it makes other requests; the reply
        // itself is only freed.
        std::free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, selection.size(), selection.constData()), nullptr);
        selection_ = atom ? atom->atom : XCB_NONE;
        std::free(atom);
        xcb_xfixes_select_selection_input(connection_, screen->root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(connection_);
        // A round trip: from here on every change is reported.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        running_ = true;
        thread_ = std::thread([this] { watch(); });
    }
    ~SelectionOwnerLog()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(stopFd_, &one, sizeof one);
        // Not joinable when the constructor returned early. The join has to come before the
        // disconnect, since watch() uses the connection until it returns.
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(connection_);
        close(stopFd_);
    }

    // Set before the thread starts and not changed afterwards, so it is read without the mutex.
    bool isRunning() const { return running_; }
    QList<Change> changes()
    {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    qsizetype size()
    {
        std::lock_guard lock(mutex_);
        return changes_.size();
    }
    // Whether the selection was ever without an owner in the changes from `from` on.
    bool wentWithoutOwnerSince(qsizetype from)
    {
        std::lock_guard lock(mutex_);
        for (qsizetype i = from; i < changes_.size(); ++i) {
            if (changes_[i].owner == XCB_NONE)
                return true;
        }
        return false;
    }
    QString describeSince(qsizetype from)
    {
        std::lock_guard lock(mutex_);
        QStringList owners;
        // Owner 0 followed by 0x400001 gives "None → 400001"; with no change from `from` on, the
        // result is an empty string.
        for (qsizetype i = from; i < changes_.size(); ++i)
            owners << (changes_[i].owner == XCB_NONE ? QStringLiteral("None") : QString::number(changes_[i].owner, 16));
        return owners.join(QStringLiteral(" → "));
    }

private:
    void watch()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            // Events are drained before each poll: xcb may already have read some into its own
            // queue, and the socket would not become readable for those.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // The top bit marks events sent by SendEvent; the mask removes it so that the type
                // can be compared.
                if ((event->response_type & 0x7f) == firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
                    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
                    if (notify->selection == selection_) {
                        std::lock_guard lock(mutex_);
                        changes_.append({notify->owner, notify->subtype});
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection_) || poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
        }
    }

    int stopFd_;
    xcb_connection_t* connection_ = nullptr;
    uint8_t firstEvent_ = 0;
    xcb_atom_t selection_ = XCB_NONE;
    bool running_ = false;
    std::mutex mutex_;
    QList<Change> changes_;
    std::thread thread_;
};

} // namespace desktoptest
