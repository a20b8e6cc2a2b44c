// vantu-clipboard-keeper: started by vantu dictate as it quits while it owns the clipboard and no
// clipboard manager runs. It copies what vantu dictate offers on each named selection (CLIPBOARD
// when none is named), takes the selection over, serves it until another program takes it, and
// then exits.
#include "keeper/SelectionKeeper.h"

#include <cstdlib>

#include <sys/timerfd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QList<QByteArray> selections;
    for (int i = 1; i < argc; ++i)
        selections.append(QByteArray(argv[i]));
    if (selections.isEmpty())
        selections.append("CLIPBOARD");

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return 1;
    // The copy is bounded: an owner that stops answering leaves nothing to keep.
    const int copyLimit = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec limit = {};
    limit.it_value.tv_sec = 10;
    timerfd_settime(copyLimit, 0, &limit, nullptr);

    int status = 1;
    {
        SelectionKeeper keeper(connection, screenNumber);
        bool keeping = false;
        for (const QByteArray& selection : selections)
            keeping = keeper.copyAndTakeOver(selection, copyLimit) || keeping;
        close(copyLimit);
        if (keeping) {
            keeper.serveUntilAllTaken();
            status = 0;
        }
    }
    // The server may drop requests still unread on a connection that closes, and the last one
    // is the answer to a paste that came just before another program took the selection: a round
    // trip first, so every answer has reached its requestor.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return status;
}
