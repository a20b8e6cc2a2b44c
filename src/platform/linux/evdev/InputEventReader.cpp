/*
 * Reads a descriptor until it is empty or gone and cuts the bytes into records. The unfinished
 * record and the skipping state are members, so both carry over to the next call; each device
 * therefore needs its own reader.
 */
#include "platform/linux/evdev/InputEventReader.h"

#include <cerrno>
#include <cstring>

#include <linux/input.h>
#include <unistd.h>

namespace platform {

InputEventReader::Status InputEventReader::readAvailable(int fd, const std::function<void(int, int)>& onKey,
                                                         const std::function<void()>& onDropped)
{
    constexpr qsizetype recordSize = sizeof(input_event);
    char buffer[64 * sizeof(input_event)];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return Status::gone;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Status::open;
            return Status::gone; // ENODEV: unplugged
        }
        // Bytes left from the last read come first. With 24-byte records, 10 left and 30 new make
        // 40: one record is handled and 16 wait.
        partial_.append(buffer, n);
        qsizetype offset = 0;
        for (; offset + recordSize <= partial_.size(); offset += recordSize) {
            input_event event;
            std::memcpy(&event, partial_.constData() + offset, recordSize);
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                dropping_ = true;
                continue;
            }
            if (dropping_) {
                if (event.type == EV_SYN && event.code == SYN_REPORT) {
                    // Cleared only at the report that ends the stale stretch, which may arrive in
                    // a later call.
                    dropping_ = false;
                    onDropped();
                }
                continue;
            }
            if (event.type == EV_KEY)
                onKey(event.code, event.value);
        }
        partial_.remove(0, offset);
    }
}

} // namespace platform
