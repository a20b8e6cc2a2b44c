/*
 * Fetches the content of an X selection from its owner through a small window that serves as
 * requestor. read() finds the owner, gets the TARGETS list through convert(), turns the atoms into
 * names and converts the wanted ones one by one; convert() hands over to readIncrementally() when
 * the owner answers with INCR. Waiting for events happens in nextEvent(), whose null result
 * travels up as `cancelled` and ends the read, while `refused` only drops one target. Events that
 * do not match are freed, so nothing else can rely on receiving events from this connection.
 */
#include "platform/linux/x11/X11SelectionReader.h"

#include "platform/linux/x11/XcbReply.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>

namespace platform {

namespace {

// The length of a property request counts 4-byte units: UINT32_MAX / 4 is 1073741823 units or
// 4294967292 bytes, the most whose byte count still fits in 32 bits.
constexpr uint32_t kWholeProperty = UINT32_MAX / 4;

bool readable(int fd)
{
    if (fd < 0)
        return false;
    // A timeout of 0 only looks at the descriptor and never waits.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

QByteArray propertyBytes(xcb_get_property_reply_t* reply)
{
    const int length = xcb_get_property_value_length(reply);
    // Copies the bytes, since the reply that holds them is freed by the caller.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
}

} // namespace

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    XcbReply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr)};
    return reply ? reply->atom : XCB_NONE;
}

bool X11SelectionReader::isProtocolTarget(const QByteArray& target)
{
    static const QList<QByteArray> notContent{
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
        "PIXMAP",  "BITMAP",   "DRAWABLE",  "COLORMAP",     "WINDOW", "CLIENT_WINDOW"};
    return target.isEmpty() || notContent.contains(target);
}

X11SelectionReader::X11SelectionReader(xcb_connection_t* connection, xcb_window_t screenRoot, int cancelFd)
    : connection_(connection), cancelFd_(cancelFd)
{
    window_ = xcb_generate_id(connection_);
    // Without this mask the server would not report property changes, and readIncrementally()
    // would never see a piece arrive.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window_, screenRoot, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    // All transfers go through this one property, so a conversion must be finished before the next
    // one starts.
    property_ = internAtom(connection_, "VANTU_SELECTION_TRANSFER");
    incr_ = internAtom(connection_, "INCR");
    targets_ = internAtom(connection_, "TARGETS");
}

X11SelectionReader::~X11SelectionReader()
{
    xcb_destroy_window(connection_, window_);
    // The connection belongs to the caller and stays open, so the destroy request has to be pushed
    // out of the output buffer here.
    xcb_flush(connection_);
}

xcb_generic_event_t* X11SelectionReader::nextEvent()
{
    for (;;) {
        // Looked at before the event queue, so that a steady stream of events cannot put off a
        // cancel.
        if (readable(cancelFd_))
            return nullptr;
        // The queue comes before the poll() below: xcb may have read events off the socket while
        // it waited for a reply, and poll() would not wake for those.
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            return event;
        if (xcb_connection_has_error(connection_))
            return nullptr;
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {cancelFd_, POLLIN, 0}};
        // With no cancel descriptor only the first entry is polled. A signal (EINTR) just starts
        // another round.
        if (poll(fds, cancelFd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
            return nullptr;
    }
}

X11SelectionReader::Outcome X11SelectionReader::convert(xcb_atom_t selection, xcb_atom_t target, SelectionTarget* value)
{
    // Clears what an earlier transfer may have left, so that old bytes are not taken for the new
    // answer.
    xcb_delete_property(connection_, window_, property_);
    xcb_convert_selection(connection_, window_, selection, target, property_, XCB_CURRENT_TIME);
    // nextEvent() polls the socket without flushing, so an unsent request would leave it waiting
    // for an answer that cannot come.
    xcb_flush(connection_);
    xcb_atom_t answered = XCB_NONE;
    for (;;) {
        xcb_generic_event_t* event = nextEvent();
        if (!event)
            return Outcome::cancelled;
        bool ours = false;
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            // An answer to some other conversion fails this test and is thrown away; the wait goes
            // on.
            if (notify->requestor == window_ && notify->selection == selection && notify->target == target) {
                ours = true;
                answered = notify->property;
            }
        }
        std::free(event);
        if (ours)
            break;
    }
    if (answered == XCB_NONE)
        return Outcome::refused;
    // The 1 deletes the property once it is read to its end. For an INCR answer that deletion is
    // also the signal for the owner to send the first piece.
    XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 1, window_, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeProperty),
        nullptr)};
    if (!reply)
        return Outcome::refused;
    if (reply->type == incr_)
        return readIncrementally(value);
    if (reply->type == XCB_NONE)
        return Outcome::refused; // the owner named a property it never wrote
    value->data = propertyBytes(reply.get());
    value->type = reply->type;
    value->format = reply->format;
    return Outcome::data;
}

// The owner sends the value in pieces: each time the property is deleted it writes the next one;
// an empty piece ends it.
X11SelectionReader::Outcome X11SelectionReader::readIncrementally(SelectionTarget* value)
{
    value->data.clear();
    for (;;) {
        xcb_generic_event_t* event = nextEvent();
        if (!event)
            return Outcome::cancelled;
        bool newPiece = false;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // Deleting the property raises a PropertyNotify too, with another state; only a new
            // value means that a piece is there to read.
            newPiece = notify->window == window_ && notify->atom == property_ && notify->state == XCB_PROPERTY_NEW_VALUE;
        }
        std::free(event);
        if (!newPiece)
            continue;
        XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeProperty),
            nullptr)};
        xcb_flush(connection_);
        if (!reply)
            return Outcome::refused;
        const QByteArray piece = propertyBytes(reply.get());
        value->type = reply->type;
        value->format = reply->format;
        // Pieces of 65536, 65536, 1000 and 0 bytes end here with 132072 bytes in data.
        if (piece.isEmpty())
            return Outcome::data;
        value->data.append(piece);
    }
}

SelectionContent X11SelectionReader::read(const QByteArray& selection,
                                          const std::function<bool(const QByteArray& target)>& wanted)
{
    SelectionContent content;
    const xcb_atom_t selectionAtom = internAtom(connection_, selection);
    {
        XcbReply<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selectionAtom), nullptr)};
        content.owner = owner ? owner->owner : XCB_NONE;
    }
    // A selection without an owner is a full answer with nothing in it, not an interrupted read.
    if (content.owner == XCB_NONE) {
        content.complete = true;
        return content;
    }
    SelectionTarget listValue;
    const Outcome listed = convert(selectionAtom, targets_, &listValue);
    if (listed != Outcome::data) {
        // An owner that refuses TARGETS also counts as complete, with no targets; only a cancel
        // leaves this false.
        content.complete = listed == Outcome::refused;
        return content;
    }
    const QByteArray& list = listValue.data;
    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list.constData());
    const int count = list.size() / int(sizeof(xcb_atom_t));
    // The requests all go out before the first reply is awaited, so the names cost about one round
    // trip instead of one for each atom.
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.append(xcb_get_atom_name(connection_, atoms[i]));
    QList<QPair<xcb_atom_t, QByteArray>> offered;
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_atom_name_reply_t> name{xcb_get_atom_name_reply(connection_, cookies[i], nullptr)};
        if (!name)
            continue;
        const QByteArray text(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        bool seen = false;
        // An atom listed twice keeps its first place and is converted once.
        for (const auto& entry : offered)
            seen = seen || entry.first == atoms[i];
        if (!seen && !isProtocolTarget(text) && wanted(text))
            offered.append({atoms[i], text});
    }
    for (const auto& [atom, name] : offered) {
        SelectionTarget value;
        value.name = name;
        value.atom = atom;
        const Outcome outcome = convert(selectionAtom, atom, &value);
        // The target in progress is dropped even if some of its pieces had arrived; those finished
        // before it are returned, with complete still false.
        if (outcome == Outcome::cancelled)
            return content;
        if (outcome == Outcome::data)
            content.targets.append(value);
    }
    content.complete = true;
    return content;
}

} // namespace platform
