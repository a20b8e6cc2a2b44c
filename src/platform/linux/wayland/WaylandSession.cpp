/*
 * Runs one Wayland connection from the Qt event loop: the constructor connects and asks for the
 * registry, the read notifier dispatches events to static listeners, and these bind globals and
 * fill the window table. Two sync round trips pass before ready is emitted. Requests only gather
 * in libwayland's buffer until flush sends them, and the write notifier finishes what a full
 * socket refused. A failed read, dispatch or flush ends in disconnectFromCompositor, which first
 * tells the users of the connection and then frees the proxies before the display.
 */
#include "platform/linux/wayland/WaylandSession.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

namespace platform {

// Receives the events of the window handles. App id and state come one by one and done closes the
// batch, so they gather in the pending fields and are taken over together; activeAppId thus never
// sees half a change.
struct ToplevelListener {
    // Gives null for a handle that is not in the table, and the callbacks then ignore the event.
    static WaylandSession::Toplevel* find(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* session = static_cast<WaylandSession*>(data);
        const auto it = session->toplevels_.find(handle);
        return it == session->toplevels_.end() ? nullptr : &it->second;
    }
    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId)
    {
        if (WaylandSession::Toplevel* toplevel = find(data, handle))
            toplevel->pendingAppId = QString::fromUtf8(appId);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
    {
        WaylandSession::Toplevel* toplevel = find(data, handle);
        if (!toplevel)
            return;
        // The array's size is in bytes: 8 bytes hold two states. Each event carries the full list,
        // so a list without the activated entry clears the flag.
        const auto* begin = static_cast<const uint32_t*>(states->data);
        const auto* end = begin + states->size / sizeof(uint32_t);
        toplevel->pendingActivated =
            std::find(begin, end, uint32_t(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) != end;
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        WaylandSession::Toplevel* toplevel = find(data, handle);
        if (!toplevel)
            return;
        // Compared before the copy, so a batch that only brought a new title or output emits
        // nothing.
        const bool changed = toplevel->appId != toplevel->pendingAppId || toplevel->activated != toplevel->pendingActivated;
        toplevel->appId = toplevel->pendingAppId;
        toplevel->activated = toplevel->pendingActivated;
        if (changed)
            emit static_cast<WaylandSession*>(data)->activeWindowChanged();
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* session = static_cast<WaylandSession*>(data);
        // Erased before the signal goes out, so whoever asks for the active window in response no
        // longer finds this one.
        session->toplevels_.erase(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        emit session->activeWindowChanged();
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
};

namespace {

// libwayland calls these by position, so they must stand in the order of the protocol's events.
const zwlr_foreign_toplevel_handle_v1_listener toplevelListener = {
    ToplevelListener::title, ToplevelListener::appId, ToplevelListener::outputEnter, ToplevelListener::outputLeave,
    ToplevelListener::state, ToplevelListener::done,  ToplevelListener::closed,      ToplevelListener::parent,
};

} // namespace

WaylandSession::WaylandSession(const QByteArray& displayName, QObject* parent) : QObject(parent)
{
    // A local socket: the connection is made at once or refused.
    display_ = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
    // A refused connection leaves the pointers null and ready is never emitted; isConnected tells
    // the difference.
    if (!display_)
        return;
    // Static because libwayland keeps the pointer to the listener and does not copy it; the same
    // holds for the other listeners here.
    static const wl_registry_listener listener = {&WaylandSession::onGlobal, &WaylandSession::onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    static const wl_callback_listener callbackListener = {&WaylandSession::onSyncDone};
    sync_ = wl_display_sync(display_);
    wl_callback_add_listener(sync_, &callbackListener, this);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WaylandSession::readEvents);
    writeNotifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so a notifier left on would fire without pause.
    // flush turns it on only while data is left over.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &WaylandSession::flush);
    // The registry and sync requests still lie in the buffer; without this the compositor would
    // have nothing to answer and the read notifier would stay silent.
    flush();
}

WaylandSession::~WaylandSession() { disconnectFromCompositor(); }

// Takes the first active window that has an app id, even when several are active; activeWindowId
// is stricter and gives none in that case.
std::optional<QString> WaylandSession::activeAppId() const
{
    for (const auto& [handle, toplevel] : toplevels_) {
        if (toplevel.activated && !toplevel.appId.isEmpty())
            return toplevel.appId;
    }
    return std::nullopt;
}

std::optional<quint64> WaylandSession::activeWindowId() const
{
    std::optional<quint64> active;
    for (const auto& [handle, toplevel] : toplevels_) {
        if (!toplevel.activated)
            continue;
        if (active)
            return std::nullopt; // one per seat: which one gets our keys is not known
        active = toplevel.id;
    }
    return active;
}

void WaylandSession::flush()
{
    // Listeners of the disconnecting signal may flush while they clean up; the teardown is already
    // running then and nothing more is sent.
    if (!display_ || disconnecting_)
        return;
    if (wl_display_flush(display_) >= 0) {
        writeNotifier_->setEnabled(false);
        return;
    }
    if (errno == EAGAIN)
        writeNotifier_->setEnabled(true); // the rest once the socket takes it
    else
        disconnectFromCompositor();
}

zwp_virtual_keyboard_v1* WaylandSession::createVirtualKeyboard()
{
    if (!offersVirtualKeyboard() || !display_)
        return nullptr;
    // This only queues the request; it goes out with the next flush.
    return zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(virtualKeyboards_, seat_);
}

void WaylandSession::afterRoundTrip(std::function<void()> then)
{
    if (!display_)
        return;
    static const wl_callback_listener listener = {[](void* data, wl_callback* callback, uint32_t) {
        auto* session = static_cast<WaylandSession*>(data);
        const auto it = session->roundTrips_.find(callback);
        wl_callback_destroy(callback);
        if (it == session->roundTrips_.end())
            return;
        // Moved out and erased before the call: `then` may end the connection, which clears
        // roundTrips_ and would otherwise destroy the function while it runs.
        std::function<void()> then = std::move(it->second);
        session->roundTrips_.erase(it);
        then();
    }};
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &listener, this);
    // Stored before the flush, since a failing flush disconnects and has to find the callback in
    // the map to destroy it. The answer cannot come earlier, as events are dispatched only from
    // readEvents.
    roundTrips_[callback] = std::move(then);
    flush();
}

void WaylandSession::readEvents()
{
    if (!display_)
        return;
    // libwayland refuses to prepare a read while undispatched events are queued, so these are
    // handled first.
    while (wl_display_prepare_read(display_) != 0)
        wl_display_dispatch_pending(display_);
    // The socket is readable, so this read does not wait.
    if (wl_display_read_events(display_) < 0) {
        disconnectFromCompositor();
        return;
    }
    // The read only sorted the events into the queue; the listeners run here.
    if (wl_display_dispatch_pending(display_) < 0) {
        disconnectFromCompositor();
        return;
    }
    // Listeners may have made requests, such as binds or the second sync, and these go out now.
    flush();
}

void WaylandSession::disconnectFromCompositor()
{
    if (!display_)
        return;
    // display_ is still set while the signal below is handled, so a nested call gets this far and
    // must not tear everything down twice.
    if (disconnecting_)
        return;
    disconnecting_ = true;
    emit disconnecting();
    delete notifier_;
    notifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    for (auto& [callback, then] : roundTrips_)
        wl_callback_destroy(callback);
    roundTrips_.clear();
    if (dataControl_)
        zwlr_data_control_manager_v1_destroy(dataControl_);
    dataControl_ = nullptr;
    if (virtualKeyboards_)
        zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboards_);
    virtualKeyboards_ = nullptr;
    if (seat_)
        wl_seat_destroy(seat_);
    seat_ = nullptr;
    for (auto& [handle, toplevel] : toplevels_)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    toplevels_.clear();
    if (toplevelManager_)
        zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager_);
    toplevelManager_ = nullptr;
    // Set only while an answer is outstanding: onSyncDone destroys the callback itself and clears
    // the pointer, so it is not destroyed twice.
    if (sync_)
        wl_callback_destroy(sync_);
    sync_ = nullptr;
    if (registry_)
        wl_registry_destroy(registry_);
    registry_ = nullptr;
    // Comes last, because proxies need their display to be destroyed and because this closes the
    // descriptor that both notifiers watched.
    wl_display_disconnect(display_);
    display_ = nullptr;
    disconnecting_ = false;
}

void WaylandSession::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* session = static_cast<WaylandSession*>(data);
    // Counted in a multiset, as a compositor may list one interface several times, for instance
    // once for each output.
    session->globals_.insert(interface);
    // A removal brings only the number, so the interface is kept under it for onGlobalRemove.
    session->globalNames_[name] = interface;
    // The first seat listed is the one used; the null test keeps a second one from replacing it.
    // The other interfaces are bound once in the same way.
    if (std::string(interface) == wl_seat_interface.name && !session->seat_) {
        session->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::string(interface) == zwp_virtual_keyboard_manager_v1_interface.name && !session->virtualKeyboards_) {
        session->virtualKeyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::string(interface) == zwlr_data_control_manager_v1_interface.name && !session->dataControl_) {
        // Version 1: the clipboard only, no events about the primary selection.
        session->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (std::string(interface) == zwlr_foreign_toplevel_manager_v1_interface.name && !session->toplevelManager_) {
        // Binding above the offered version is a protocol error, and 3 is the highest version
        // asked for here: an offer of 2 binds 2, an offer of 4 binds 3.
        session->toplevelManager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<uint32_t>(version, 3)));
        static const zwlr_foreign_toplevel_manager_v1_listener listener = {&WaylandSession::onToplevel,
                                                                           &WaylandSession::onManagerFinished};
        zwlr_foreign_toplevel_manager_v1_add_listener(session->toplevelManager_, &listener, session);
    }
}

void WaylandSession::onGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* session = static_cast<WaylandSession*>(data);
    const auto it = session->globalNames_.find(name);
    if (it == session->globalNames_.end())
        return;
    // Erasing through the iterator takes out a single entry. Erasing by value would drop them all,
    // and offers would turn false although another global of that interface remains.
    const auto global = session->globals_.find(it->second);
    if (global != session->globals_.end())
        session->globals_.erase(global);
    session->globalNames_.erase(it);
}

void WaylandSession::onSyncDone(void* data, wl_callback* callback, uint32_t)
{
    auto* session = static_cast<WaylandSession*>(data);
    wl_callback_destroy(callback);
    session->sync_ = nullptr;
    // The first round lists the globals; the second brings the windows the toplevel manager
    // announces once bound.
    if (++session->syncRounds_ < 2) {
        // syncRounds_ is 1 here; the next answer makes it 2 and goes on to ready. The request
        // needs no flush of its own, as readEvents flushes after dispatching.
        static const wl_callback_listener callbackListener = {&WaylandSession::onSyncDone};
        session->sync_ = wl_display_sync(session->display_);
        wl_callback_add_listener(session->sync_, &callbackListener, session);
        return;
    }
    session->ready_ = true;
    emit session->ready();
}

void WaylandSession::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* session = static_cast<WaylandSession*>(data);
    Toplevel toplevel;
    // Counted up and not reused, unlike the handle's address, which a later window may get again.
    toplevel.id = session->nextToplevelId_++;
    // The window counts as inactive and without an app id until its first done event.
    session->toplevels_[handle] = toplevel;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, session);
}

// From here on tellsActiveWindow is false and no new windows are announced; the handles already in
// toplevels_ are left in place.
void WaylandSession::onManagerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
{
    auto* session = static_cast<WaylandSession*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    session->toplevelManager_ = nullptr;
}

} // namespace platform
