#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <xcb/xcb.h>

#include <functional>

namespace platform {

// One target of a selection as its owner gave it: the bytes with the property type and format.
struct SelectionTarget {
    QByteArray name;
    QByteArray data;
    xcb_atom_t atom = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    uint8_t format = 8;
};

// What the owner of a selection gave: each target it answered, in the order of its TARGETS
// list. Targets it refused or did not answer in time are not there.
struct SelectionContent {
    xcb_window_t owner = XCB_NONE;
    QList<SelectionTarget> targets;
    // Whether every wanted target was answered (not cut short by the cancel signal).
    bool complete = false;
};

// Asks another X client for a selection over the caller's own connection: first its TARGETS,
// then each wanted target in turn (large ones in increments). Blocks the calling thread, so it
// runs on a worker thread or in a helper process, never on the main thread. It stops waiting
// as soon as `cancelFd` (an eventfd or pipe, may be -1) becomes readable and gives what it read
// so far; an owner that never answers holds it only until then.
class X11SelectionReader {
public:
    X11SelectionReader(xcb_connection_t* connection, xcb_window_t screenRoot, int cancelFd);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    SelectionContent read(const QByteArray& selection, const std::function<bool(const QByteArray& target)>& wanted);

    // Selection-protocol targets that are not content, and X resource types no other process
    // can use after the owner has gone.
    static bool isProtocolTarget(const QByteArray& target);

private:
    enum class Outcome { data, refused, cancelled };
    Outcome convert(xcb_atom_t selection, xcb_atom_t target, SelectionTarget* value);
    Outcome readIncrementally(SelectionTarget* value);
    // The next event, or none once cancelled or the connection broke.
    xcb_generic_event_t* nextEvent();

    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
    int cancelFd_;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name);

} // namespace platform
