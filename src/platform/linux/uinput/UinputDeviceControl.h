#pragma once

#include <QByteArray>

#include <vector>

namespace platform {

// The kernel's side of a uinput keyboard: declaring it on an open descriptor of /dev/uinput
// and taking it away again. Kept apart from the key events written to the descriptor, which
// are plain input_event records.
class UinputDeviceControl {
public:
    virtual ~UinputDeviceControl() = default;
    // Declares a keyboard of these kernel key codes under `name` and creates it. False when the
    // kernel refuses.
    virtual bool create(int fd, const QByteArray& name, const std::vector<int>& keyCodes) = 0;
    // Removes the device created on fd (before the descriptor is closed).
    virtual void destroy(int fd) = 0;
};

// The ioctls of linux/uinput.h.
class KernelUinputControl : public UinputDeviceControl {
public:
    bool create(int fd, const QByteArray& name, const std::vector<int>& keyCodes) override;
    void destroy(int fd) override;
};

} // namespace platform
