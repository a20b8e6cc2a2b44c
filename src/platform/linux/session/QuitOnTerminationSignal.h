#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so settings and
// history still queued for the disk are written when the session ends or the user stops the
// program. The handler only writes to a pipe; the quit itself runs on the main thread, through
// the application's own quit when one is set (it hands the clipboard on first).
class QuitOnTerminationSignal : public QObject {
    Q_OBJECT
public:
    QuitOnTerminationSignal();
    ~QuitOnTerminationSignal() override;

    // What a signal runs instead of ending the event loop at once.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

private:
    static void handle(int signal);
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> quit_;
};

} // namespace platform
