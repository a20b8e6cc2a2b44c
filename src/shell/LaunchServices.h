#pragma once

#include <memory>

// The platform services the launch-time hand-off between installed copies needs before the
// Qt application object exists; installed for as long as this object lives.
class LaunchServices {
public:
    LaunchServices();
    ~LaunchServices();
    LaunchServices(const LaunchServices&) = delete;
    LaunchServices& operator=(const LaunchServices&) = delete;

private:
    // The Linux implementations, kept out of this header so that main.cpp does not see them.
    struct Services;
    std::unique_ptr<Services> services_;
};
