#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// Reads a pipe to its end on the main thread as data comes, without waiting. Owns the fd.
class PipeReader {
public:
    // `done(complete, bytes)` runs once: complete at the end of the data, not complete on a read
    // error. Destroying the reader first closes the pipe and drops the call.
    PipeReader(int fd, std::function<void(bool complete, QByteArray bytes)> done);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

private:
    void readAvailable();
    void end(bool complete);

    int fd_;
    QSocketNotifier* notifier_;
    QByteArray bytes_;
    std::function<void(bool, QByteArray)> done_;
};

// Writes bytes into a pipe as the reader takes them, then closes it; gives up after
// writeTimeLimit. A reader that went away ends the write (no SIGPIPE). Owns the fd.
class PipeWriter : public QObject {
    Q_OBJECT
public:
    static void start(int fd, QByteArray bytes, QObject* parent);
    ~PipeWriter() override;

    static constexpr double writeTimeLimit = 5.0;

private:
    PipeWriter(int fd, QByteArray bytes, QObject* parent);
    void writeAvailable();
    void end();

    int fd_;
    QByteArray bytes_;
    qsizetype written_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    bool ended_ = false;
};

// write(2) on a pipe whose reader may be gone: EPIPE instead of the process-ending signal.
long writeWithoutSigpipe(int fd, const char* data, unsigned long size);

} // namespace platform
