#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so settings and
// history still queued for the disk are written when the session ends or the user stops the
// program. The handler only writes to a pipe; the quit itself runs on the main thread.
class QuitOnTerminationSignal : public QObject {
    Q_OBJECT
public:
    QuitOnTerminationSignal();
    ~QuitOnTerminationSignal() override;

private:
    static void handle(int signal);
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform
