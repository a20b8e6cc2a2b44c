/*
 * Asks a device through its open descriptor what it can send and which keys are down, without
 * consuming any of its events.
 */
#include "platform/linux/evdev/EvdevDeviceProbe.h"

#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/ioctl.h>

namespace platform {

std::optional<EvdevDeviceProbe::Kind> LibevdevDeviceProbe::probe(int fd)
{
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0)
        return std::nullopt;
    Kind kind;
    kind.name = QString::fromUtf8(libevdev_get_name(device));
    // One of the three is enough, so a small pad with only modifier keys counts as a keyboard.
    kind.keyboard = libevdev_has_event_code(device, EV_KEY, KEY_A) || libevdev_has_event_code(device, EV_KEY, KEY_LEFTCTRL)
                    || libevdev_has_event_code(device, EV_KEY, KEY_LEFTMETA);
    kind.pointer = libevdev_has_event_code(device, EV_KEY, BTN_LEFT);
    // libevdev_free leaves the descriptor open: the monitor goes on reading it.
    libevdev_free(device);
    return kind;
}

std::optional<std::set<int>> LibevdevDeviceProbe::heldKeys(int fd)
{
    // One bit per key code: 767 / 8 + 1 gives 96 bytes.
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0)
        return std::nullopt;
    std::set<int> held;
    for (int code = 0; code <= KEY_MAX; ++code) {
        // KEY_LEFTCTRL, 29, is bit 5 of byte 3.
        if (bits[code / 8] & (1 << (code % 8)))
            held.insert(code);
    }
    return held;
}

} // namespace platform
