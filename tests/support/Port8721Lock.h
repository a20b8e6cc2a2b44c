#pragma once

#include <QString>

// Holds the machine-wide lock of the speech service's port 8721 while it lives, so tests of
// several checkouts that bind the port take turns. A test file that uses it is given the ctest
// resource lock "port8721" as well (tests/CMakeLists.txt).
class Port8721Lock {
public:
    Port8721Lock();
    ~Port8721Lock();
    Port8721Lock(const Port8721Lock&) = delete;
    Port8721Lock& operator=(const Port8721Lock&) = delete;

    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
