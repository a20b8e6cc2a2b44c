/*
 * Tells a waiting paste when a given X client asks for the clipboard or PRIMARY. watchProgramOf()
 * lists a Watcher under the client part of a window id; nativeEventFilter() compares each
 * selection request with that list and hands matches to report(), which delists them and queues
 * the callback. Destroying the returned Watch silences a callback still queued or, if no request
 * came, leaves an entry in ended_ from which the filter learns which programs are not worth
 * waiting for.
 */
#include "platform/linux/x11/X11PasteboardRequests.h"

#include "platform/MainQueue.h"
#include "platform/linux/x11/XcbReply.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstring>

namespace platform {

class X11PasteboardRequests::Watch : public PasteboardRequestWatch {
public:
    Watch(WeakSelf<X11PasteboardRequests>::Weak owner, std::shared_ptr<Watcher> watcher)
        : owner_(std::move(owner)), watcher_(std::move(watcher))
    {
    }
    ~Watch() override
    {
        // A callback queued by report() shares the Watcher, so it can still read this flag after
        // the watch is gone and then does nothing.
        watcher_->active = false;
        X11PasteboardRequests* owner = owner_.get();
        if (owner && watcher_->inList) {
            owner->watchers_.remove(watcher_);
            if (!watcher_->programName.isEmpty())
                owner->ended_[watcher_->client] = {watcher_->programName, std::chrono::steady_clock::now()};
        }
    }

private:
    WeakSelf<X11PasteboardRequests>::Weak owner_;
    std::shared_ptr<Watcher> watcher_;
};

X11PasteboardRequests::X11PasteboardRequests()
{
    if (!qGuiApp || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return;
    static const char name[] = "CLIPBOARD";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
    XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection, cookie, nullptr)};
    if (!reply)
        return;
    clipboardAtom_ = reply->atom;
    // The mask covers the bits a client picks for its own ids: with 0x1fffff, windows 0x3a00007
    // and 0x3a0001c both give client 0x3a00000.
    resourceIdMask_ = xcb_get_setup(connection)->resource_id_mask;
    // Set last, because a non-null connection_ means active: atom and mask are ready by then, and
    // the destructor knows there is a filter to remove.
    connection_ = connection;
    qGuiApp->installNativeEventFilter(this);
}

X11PasteboardRequests::~X11PasteboardRequests()
{
    if (connection_ && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

void X11PasteboardRequests::report(const std::shared_ptr<Watcher>& watcher)
{
    if (!watcher->inList)
        return;
    watcher->inList = false;
    watchers_.remove(watcher);
    // Reported from the main queue, never from inside Qt's event handling, so that Qt has
    // answered the request by the time the watcher acts.
    mainQueue().after(0, [watcher] {
        if (watcher->active)
            watcher->asked();
    });
}

std::unique_ptr<PasteboardRequestWatch>
X11PasteboardRequests::watchProgramOf(std::uint32_t window, const QByteArray& programName, std::function<void()> asked)
{
    if (!connection_ || window == 0 || asksOnlyWhenPasting_.count(programName))
        return nullptr;
    auto watcher = std::make_shared<Watcher>(Watcher{clientOf(window), programName, std::move(asked)});
    watchers_.push_back(watcher);
    auto watch = std::make_unique<Watch>(self_.weak(), watcher);
    const auto last = lastRequest_.find(watcher->client);
    if (last != lastRequest_.end() && std::chrono::steady_clock::now() - last->second <= recentRequest)
        report(watcher);
    return watch;
}

bool X11PasteboardRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent with SendEvent, so it is masked off.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->selection != clipboardAtom_ && request->selection != XCB_ATOM_PRIMARY)
        return false;
    const std::uint32_t client = clientOf(request->requestor);
    const auto now = std::chrono::steady_clock::now();
    // Only the latest request of each program is of use; old ones go.
    std::erase_if(lastRequest_, [&](const auto& entry) { return now - entry.second > recentRequest; });
    lastRequest_[client] = now;
    std::erase_if(ended_, [&](const auto& entry) { return now - entry.second.at > followAfterWatch; });
    // The first request after a watch ended settles the matter, and the entry goes either way.
    // With the watch ended at 0 ms, a request at 4 ms teaches nothing, while one at 30 ms makes
    // later watchProgramOf() calls for that name return null.
    if (const auto e = ended_.find(client); e != ended_.end()) {
        if (now - e->second.at >= pasteTimeRequest)
            asksOnlyWhenPasting_.insert(e->second.programName);
        ended_.erase(e);
    }
    // Collected first because report() removes entries from watchers_, which would invalidate the
    // iterator of a loop over it.
    std::list<std::shared_ptr<Watcher>> matching;
    for (const auto& watcher : watchers_) {
        if (watcher->client == client)
            matching.push_back(watcher);
    }
    for (const auto& watcher : matching)
        report(watcher);
    return false; // Qt answers it as ever
}

} // namespace platform
