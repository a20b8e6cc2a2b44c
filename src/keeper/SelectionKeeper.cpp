/*
 * Copies X11 selections from their owners, claims them for a small window of its own and answers
 * paste requests from the copies. A successful copyAndTakeOver adds an entry to the kept list, and
 * the serving loop then runs until no entry is still owned. Requests go through answer, which
 * writes the value to a property on the requestor's window and then notifies it. Values too large
 * for one property are queued as sends, which move on one piece each time the requestor deletes
 * the property.
 */
#include "keeper/SelectionKeeper.h"

#include "platform/linux/x11/XcbReply.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Values up to this size go in one property; larger ones in increments, as toolkits do, so that
// requestors with small limits still get them.
constexpr uint32_t kLargestPiece = 256 * 1024;

} // namespace

SelectionKeeper::SelectionKeeper(xcb_connection_t* connection, int screenNumber) : connection_(connection)
{
    // Stops at the last screen when the number is too high, so the iterator still points at a
    // valid root.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    window_ = xcb_generate_id(connection_);
    // serverTime waits for property changes on this window and would block without this mask.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    targetsAtom_ = platform::internAtom(connection_, "TARGETS");
    timestampAtom_ = platform::internAtom(connection_, "TIMESTAMP");
    incrAtom_ = platform::internAtom(connection_, "INCR");
    atomAtom_ = XCB_ATOM_ATOM;
    integerAtom_ = XCB_ATOM_INTEGER;
    // The server gives its limit in units of four bytes, and 1024 bytes are left for the request's
    // own fields. A limit of 65535 units is 262140 bytes, which makes the largest piece 261116.
    const uint32_t largestRequest = xcb_get_maximum_request_length(connection_) * 4;
    maxPiece_ = std::min(kLargestPiece, largestRequest > 1024 ? largestRequest - 1024 : largestRequest / 2);
}

SelectionKeeper::~SelectionKeeper()
{
    // The server releases any selection still held by a window when that window is destroyed. The
    // connection belongs to the caller and stays open.
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
}

// ICCCM: take a selection with a real server time, got from a change to a property of our own.
xcb_timestamp_t SelectionKeeper::serverTime()
{
    const xcb_atom_t stamp = platform::internAtom(connection_, "VANTU_KEEPER_TIME");
    // Appending zero bytes leaves the property as it is, yet the server still reports a change
    // stamped with its time. The flush has to come before the wait, or the request could sit in
    // the buffer while this blocks.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        bool found = false;
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == window_ && notify->atom == stamp) {
                time = notify->time;
                found = true;
            }
        }
        std::free(event);
        if (found)
            return time;
    }
    return XCB_CURRENT_TIME;
}

bool SelectionKeeper::copyAndTakeOver(const QByteArray& selection, int cancelFd)
{
    platform::SelectionContent content;
    {
        platform::X11SelectionReader reader(connection_, root_, cancelFd);
        content = reader.read(selection, [](const QByteArray&) { return true; });
    }
    // An incomplete copy is refused as a whole, and so is a selection this window already owns.
    if (content.owner == XCB_NONE || content.owner == window_ || !content.complete || content.targets.isEmpty())
        return false;
    const xcb_atom_t selectionAtom = platform::internAtom(connection_, selection);
    const xcb_timestamp_t time = serverTime();
    // Taken only from the owner we copied: a program that took it meanwhile keeps it.
    xcb_grab_server(connection_);
    {
        // With the server grabbed, no other client can change the owner between this check and the
        // claim below.
        platform::XcbReply<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selectionAtom), nullptr)};
        if (owner && owner->owner == content.owner)
            xcb_set_selection_owner(connection_, window_, selectionAtom, time);
    }
    xcb_ungrab_server(connection_);
    // The server ignores a claim whose time is older than the last ownership change, so ownership
    // is read back before anything is kept. Waiting for this reply also flushes the ungrab.
    platform::XcbReply<xcb_get_selection_owner_reply_t> now{
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selectionAtom), nullptr)};
    if (!now || now->owner != window_)
        return false;
    Kept kept;
    kept.selection = selectionAtom;
    kept.since = time;
    kept.targets = content.targets;
    for (const auto& target : kept.targets)
        kept.atoms.push_back(target.atom);
    kept.owned = true;
    kept_.push_back(std::move(kept));
    return true;
}

void SelectionKeeper::serveUntilAllTaken()
{
    // Entries stay in the list after their selection is lost; the owned flag alone decides whether
    // they count.
    auto anyOwned = [this] { return std::any_of(kept_.begin(), kept_.end(), [](const Kept& k) { return k.owned; }); };
    while (anyOwned()) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection_);
        if (!event)
            return; // the display went away
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            for (Kept& k : kept_) {
                if (k.selection == clear->selection)
                    k.owned = false;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // Writing a piece raises this event as well, with the state for a new value. Only a
            // deletion means that the requestor has read the last piece and wants the next.
            if (notify->state != XCB_PROPERTY_DELETE)
                break;
            for (auto it = sends_.begin(); it != sends_.end(); ++it) {
                if (it->requestor == notify->window && it->property == notify->atom) {
                    sendNextPiece(*it);
                    // Erasing invalidates the iterator, so the loop has to end right after it.
                    if (it->sent < 0)
                        sends_.erase(it);
                    break;
                }
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

// Sends a notify for every request, including refused ones, where the property is None. Without it
// the requestor would wait for a reply that never comes.
void SelectionKeeper::answer(const xcb_selection_request_event_t& request)
{
    // Obsolete requestors name no property: the target's name is used instead.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool answered = false;
    for (const Kept& k : kept_) {
        if (k.selection != request.selection || !k.owned)
            continue;
        // With a claim at time 5000, a request stamped 4990 is refused, while one with the
        // current-time value is accepted.
        if (request.time != XCB_CURRENT_TIME && request.time < k.since)
            break; // asks about the selection as it was before we took it
        // The list opens with the two targets answered here directly, followed by those copied
        // from the former owner.
        if (request.target == targetsAtom_) {
            std::vector<xcb_atom_t> list{targetsAtom_, timestampAtom_};
            list.insert(list.end(), k.atoms.begin(), k.atoms.end());
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, atomAtom_, 32, list.size(),
                                list.data());
            answered = true;
        } else if (request.target == timestampAtom_) {
            const uint32_t since = k.since;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, integerAtom_, 32, 1,
                                &since);
            answered = true;
        } else {
            // A target that was not copied matches nothing, which leaves the request refused.
            for (const auto& target : k.targets) {
                if (target.atom == request.target) {
                    answered = putValue(request, property, target, target.type);
                    break;
                }
            }
        }
        break;
    }
    // xcb_send_event sends 32 bytes: the notify event is 24, so it goes in a buffer of full size.
    union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
    } event = {};
    xcb_selection_notify_event_t& notify = event.notify;
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : XCB_NONE;
    // The value is written before this event, since the requestor reads the property as soon as it
    // is told. An empty event mask delivers the event to the client that created the window.
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    xcb_flush(connection_);
}

bool SelectionKeeper::putValue(const xcb_selection_request_event_t& request, xcb_atom_t property,
                               const platform::SelectionTarget& target, xcb_atom_t type)
{
    // Any format other than 16 or 32 is sent as bytes. Lengths are passed in items rather than
    // bytes, so 10 bytes in format 16 count as 5.
    const uint8_t format = target.format == 16 || target.format == 32 ? target.format : 8;
    const int unit = format / 8;
    if (uint32_t(target.data.size()) <= maxPiece_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, type, format,
                            target.data.size() / unit, target.data.constData());
        return true;
    }
    // In increments: announce the size, then a piece each time the requestor deletes the last.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Event masks are kept per client, so this does not disturb the requestor's own. It must be
    // set before the requestor is notified, or its first deletion could be missed and the transfer
    // would stall.
    xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = target.data.size();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, incrAtom_, 32, 1, &size);
    // No data goes out yet: the requestor's deletion of the size announcement triggers the first
    // piece. The send keeps its own QByteArray, so it does not depend on the kept entry.
    sends_.push_back({request.requestor, property, type, format, target.data, 0});
    return true;
}

// An empty piece ends the value; `sent` then turns negative and the send is dropped.
void SelectionKeeper::sendNextPiece(IncrementalSend& send)
{
    const int unit = send.format / 8;
    const qsizetype left = send.data.size() - send.sent;
    // Rounding down to a multiple of four keeps 16-bit and 32-bit items whole. With a limit of
    // 262144, a value of 600000 bytes goes out as 262144, 262144 and 75712, then an empty piece.
    const qsizetype piece = std::min<qsizetype>(left, maxPiece_ - maxPiece_ % 4);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, send.requestor, send.property, send.type, send.format,
                        piece / unit, send.data.constData() + send.sent);
    xcb_flush(connection_);
    // The empty piece goes out only after the last data has been deleted, so a send whose bytes
    // are all written stays queued for one more round.
    send.sent = piece == 0 ? -1 : send.sent + piece;
}
