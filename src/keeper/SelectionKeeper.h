#pragma once

#include "platform/linux/x11/X11SelectionReader.h"

#include <QList>

#include <xcb/xcb.h>

#include <vector>

// Keeps selections that vantu dictate owned at its quit available after it has gone: copies
// every target from the current owner, takes the selection over only if that owner still has it,
// and answers other programs from the copy until each selection is taken by someone else.
class SelectionKeeper {
public:
    SelectionKeeper(xcb_connection_t* connection, int screenNumber);
    ~SelectionKeeper();

    // Copies the selection and takes it over. False when there was nothing to copy or the
    // owner changed meanwhile. `cancelFd` bounds the copy (see X11SelectionReader).
    bool copyAndTakeOver(const QByteArray& selection, int cancelFd);
    // Answers requests until no selection is ours any more (or the display goes away).
    void serveUntilAllTaken();

private:
    struct Kept {
        xcb_atom_t selection = XCB_NONE;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        QList<platform::SelectionTarget> targets;
        std::vector<xcb_atom_t> atoms; // of the targets, in their order
        bool owned = false;
    };
    // A value larger than one request, sent in pieces as the requestor deletes each one.
    struct IncrementalSend {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        uint8_t format;
        QByteArray data;
        qsizetype sent = 0;
    };

    xcb_timestamp_t serverTime();
    void answer(const xcb_selection_request_event_t& request);
    bool putValue(const xcb_selection_request_event_t& request, xcb_atom_t property,
                  const platform::SelectionTarget& target, xcb_atom_t type);
    void sendNextPiece(IncrementalSend& send);

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t targetsAtom_, timestampAtom_, incrAtom_, atomAtom_, integerAtom_;
    uint32_t maxPiece_ = 0;
    std::vector<Kept> kept_;
    std::vector<IncrementalSend> sends_;
};
