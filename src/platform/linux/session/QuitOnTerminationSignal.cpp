/*
 * Carries a signal from its handler into the event loop through a pipe: the handler writes one
 * byte, and the socket notifier drains the pipe and runs the quit action. The pipe is file-wide
 * because a handler receives only the signal number.
 */
#include "platform/linux/session/QuitOnTerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

QuitOnTerminationSignal::QuitOnTerminationSignal()
{
    // Non-blocking at both ends: the drain loop stops once the pipe is empty, and the handler
    // cannot hang on a full one. On failure the signals keep their existing handling.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        if (quit_)
            quit_();
        else
            QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = &QuitOnTerminationSignal::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
}

QuitOnTerminationSignal::~QuitOnTerminationSignal()
{
    // Handlers go first, so that no later signal writes to a closed descriptor.
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    if (signalPipe[0] >= 0) {
        delete notifier_;
        close(signalPipe[0]);
        close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void QuitOnTerminationSignal::handle(int)
{
    const char byte = 1;
    // A full pipe already holds a pending quit.
    [[maybe_unused]] ssize_t ignored = write(signalPipe[1], &byte, 1);
}

} // namespace platform
