/*
 * Sets up and removes a uinput keyboard through ioctls on the caller's descriptor. The event
 * types, keys and name are declared before UI_DEV_CREATE, which makes the device from them.
 */
#include "platform/linux/uinput/UinputDeviceControl.h"

#include <cstring>

#include <linux/uinput.h>
#include <sys/ioctl.h>

namespace platform {

bool KernelUinputControl::create(int fd, const QByteArray& name, const std::vector<int>& keyCodes)
{
    if (::ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ::ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0)
        return false;
    for (int code : keyCodes) {
        if (::ioctl(fd, UI_SET_KEYBIT, code) < 0)
            return false;
    }
    uinput_setup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_VIRTUAL;
    // Copies one byte less than the zeroed field holds, so a longer name still ends in a zero.
    std::strncpy(setup.name, name.constData(), UINPUT_MAX_NAME_SIZE - 1);
    if (::ioctl(fd, UI_DEV_SETUP, &setup) < 0)
        return false;
    return ::ioctl(fd, UI_DEV_CREATE) == 0;
}

void KernelUinputControl::destroy(int fd) { ::ioctl(fd, UI_DEV_DESTROY); }

} // namespace platform
