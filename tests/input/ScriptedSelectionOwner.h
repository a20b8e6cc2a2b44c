/*
 * Lets a test play the other side of an X selection transfer, with a fixed answer per target. The
 * constructor sets everything up on the caller's thread, takes the selection, and only then starts
 * the thread that serves requests, so the script can be read there without a lock. The list of
 * requests is what both threads touch, and a mutex guards it. Destruction wakes the thread through
 * an eventfd and joins it before the connection goes.
 */
#pragma once
// An X client of the desktop tests that owns a selection (CLIPBOARD unless named) and answers each target as scripted:
// with bytes, with a refusal, or never. It runs on a thread with an X connection of its own, so
// for the code under test it is another program.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace desktoptest {

class ScriptedSelectionOwner {
public:
    struct Answer {
        // `data` is read only for `bytes`. A refusal is still an answer, so the requestor learns
        // of it at once, while silence leaves it waiting until its own timeout.
        enum Kind { bytes, refusal, silence } kind = bytes;
        QByteArray data;
    };
    // `targets` in the order TARGETS lists them; with answersTargets off even TARGETS is never
    // answered.
    explicit ScriptedSelectionOwner(QList<QPair<QByteArray, Answer>> targets, bool answersTargets = true,
                                    const QByteArray& selection = "CLIPBOARD")
        : targets_(std::move(targets)), answersTargets_(answersTargets), stopFd_(eventfd(0, EFD_CLOEXEC))
    {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped; it exists to be the selection's owner and to receive
        // requests. An input-only window must have depth 0.
        xcb_create_window(connection_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard_ = atom(selection);
        targetsAtom_ = atom("TARGETS");
        // Keeps `atoms_` index for index with `targets_`, which is how `answer()` gets from a
        // requested atom to its script.
        for (const auto& entry : targets_)
            atoms_.append(atom(entry.first));
        // With the current time the server uses its own clock, so the takeover can't be ignored as
        // older than the present owner's.
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedSelectionOwner()
    {
        // An eventfd takes 8-byte writes. Its counter stays above zero, so the thread sees the
        // stop even if it was not yet in `poll()`.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(stopFd_, &one, sizeof one);
        thread_.join();
        xcb_disconnect(connection_);
        close(stopFd_);
    }

    // Asks the server rather than remembering. The request follows the constructor's takeover on
    // the same connection, so it is never answered before that has been processed.
    bool ownsClipboard()
    {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
        const bool owns = reply && reply->owner == window_;
        std::free(reply);
        return owns;
    }
    // The targets asked for so far, in order.
    QStringList requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    xcb_atom_t atom(const QByteArray& name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, name.size(), name.constData()), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    void serve()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            // Drain first: events read while waiting for a reply sit in xcb's own queue, where
            // `poll()` on the socket can't see them.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                std::free(event);
            }
            if (xcb_connection_has_error(connection_) || poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        xcb_atom_t property = request.property;
        int index = atoms_.indexOf(request.target);
        {
            // Recorded before answering, so targets met with silence are listed too, and a
            // requestor that has its answer finds its request here.
            std::lock_guard lock(mutex_);
            requests_.append(request.target == targetsAtom_ ? QStringLiteral("TARGETS")
                             : index >= 0                   ? QString::fromLatin1(targets_[index].first)
                                                            : QStringLiteral("?"));
        }
        if (request.target == targetsAtom_) {
            if (!answersTargets_)
                return;
            // TARGETS names itself first, then every scripted target, refused and silent ones
            // included: one scripted target gives a list of two atoms.
            QList<xcb_atom_t> list{targetsAtom_};
            list.append(atoms_);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                list.size(), list.constData());
        } else if (index < 0 || targets_[index].second.kind == Answer::refusal) {
            // A notify without a property is how a selection owner refuses; unscripted targets end
            // here too.
            property = XCB_NONE;
        } else if (targets_[index].second.kind == Answer::silence) {
            return;
        } else {
            const QByteArray& data = targets_[index].second.data;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                data.size(), data.constData());
        }
        xcb_selection_notify_event_t notify = {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        // Sent after the property is written, since the requestor reads it on this event. An empty
        // mask delivers it to the client that created the window.
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    QList<QPair<QByteArray, Answer>> targets_;
    bool answersTargets_;
    int stopFd_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targetsAtom_ = XCB_NONE;
    QList<xcb_atom_t> atoms_;
    std::mutex mutex_;
    QStringList requests_;
    std::thread thread_;
};

} // namespace desktoptest
