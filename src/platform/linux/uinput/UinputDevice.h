#pragma once

#include <memory>

namespace platform {

class UinputDeviceControl;

// A uinput keyboard the kernel has made, on its open descriptor: key events go in as
// input_event records; the device goes away with this object.
class UinputDevice {
public:
    UinputDevice(int fd, std::shared_ptr<UinputDeviceControl> control);
    ~UinputDevice();
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // One key change (kernel code, pressed or released) and the SYN_REPORT that ends it.
    // False when the write fails.
    bool writeKey(int code, bool down);

private:
    int fd_;
    std::shared_ptr<UinputDeviceControl> control_;
};

} // namespace platform
