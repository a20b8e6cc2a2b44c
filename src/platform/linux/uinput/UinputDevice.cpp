/*
 * Writes key changes to a uinput device that already exists, and owns its descriptor: the
 * destructor removes the device and closes it.
 */
#include "platform/linux/uinput/UinputDevice.h"

#include "platform/linux/uinput/UinputDeviceControl.h"

#include <cerrno>

#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

UinputDevice::UinputDevice(int fd, std::shared_ptr<UinputDeviceControl> control) : fd_(fd), control_(std::move(control)) {}

UinputDevice::~UinputDevice()
{
    // Comes before close, since the ioctl needs the descriptor open.
    control_->destroy(fd_);
    ::close(fd_);
}

bool UinputDevice::writeKey(int code, bool down)
{
    // The kernel stamps events itself; the time fields are left for it.
    input_event records[2] = {};
    records[0].type = EV_KEY;
    records[0].code = __u16(code);
    records[0].value = down ? 1 : 0;
    records[1].type = EV_SYN;
    records[1].code = SYN_REPORT;
    records[1].value = 0;
    const char* data = reinterpret_cast<const char*>(records);
    size_t left = sizeof records;
    // A write broken off by a signal is repeated, and a short one goes on from the byte where it
    // stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace platform
