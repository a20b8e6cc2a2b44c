/*
 * Moves data through non-blocking pipes, driven by socket notifiers. The reader gathers chunks
 * until the end of the data or an error and hands them over in one call. The writer begins at
 * once, leans on its notifier only while the pipe is full, and deletes itself through end(), which
 * a finished write, a write error or the time limit can each reach.
 */
#include "platform/linux/wayland/PipeTransfer.h"

#include "platform/MainQueue.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

long writeWithoutSigpipe(int fd, const char* data, unsigned long size)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked on this thread only for the call; a signal it raised is taken off again.
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    // Only a SIGPIPE raised by this write is taken off; one pending before the call stays for its
    // own handler. The zero timeout makes sigtimedwait a poll, and errno is put back below because
    // these calls may change it.
    if (n < 0 && error == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
        const timespec now = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return long(n);
}

PipeReader::PipeReader(int fd, std::function<void(bool, QByteArray)> done)
    : fd_(fd), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read)), done_(std::move(done))
{
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readAvailable(); });
}

PipeReader::~PipeReader()
{
    // The notifier goes before the descriptor, so it does not watch a closed one.
    delete notifier_;
    if (fd_ >= 0)
        close(fd_);
}

void PipeReader::readAvailable()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            bytes_.append(buffer, n);
            continue;
        }
        if (n == 0) {
            end(true);
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN) {
            end(false);
        }
        return;
    }
}

void PipeReader::end(bool complete)
{
    notifier_->setEnabled(false);
    // Moving the callback out first makes a second end() do nothing.
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(complete, std::move(bytes_));
    }
}

void PipeWriter::start(int fd, QByteArray bytes, QObject* parent)
{
    auto* writer = new PipeWriter(fd, std::move(bytes), parent);
    writer->writeAvailable();
}

PipeWriter::PipeWriter(int fd, QByteArray bytes, QObject* parent) : QObject(parent), fd_(fd), bytes_(std::move(bytes))
{
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    // Off until a write reports a full pipe: a pipe with room would otherwise fire it over and
    // over.
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &PipeWriter::writeAvailable);
    QPointer<PipeWriter> self(this);
    mainQueue().after(writeTimeLimit, [self] {
        if (self)
            self->end();
    });
}

PipeWriter::~PipeWriter()
{
    if (fd_ >= 0)
        close(fd_);
}

void PipeWriter::writeAvailable()
{
    // If 100000 bytes meet a pipe with room for 65536, written_ stops at 65536, the next write
    // gives EAGAIN, and the notifier later resumes from that offset.
    while (written_ < bytes_.size()) {
        const long n = writeWithoutSigpipe(fd_, bytes_.constData() + written_, (unsigned long)(bytes_.size() - written_));
        if (n > 0) {
            written_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            notifier_->setEnabled(true);
            return;
        }
        break; // the reader went away
    }
    end();
}

void PipeWriter::end()
{
    // The time limit may still fire between the end of the write and the deferred deletion.
    if (ended_)
        return;
    ended_ = true;
    notifier_->setEnabled(false);
    close(fd_);
    fd_ = -1;
    deleteLater();
}

} // namespace platform
