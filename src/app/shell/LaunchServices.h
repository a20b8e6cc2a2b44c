#pragma once

#include "platform/linux/instances/InstallFolderBundles.h"
#include "platform/linux/instances/LocalSocketRunningApplications.h"

// The platform services the launch-time hand-off between installed copies needs before the
// Qt application object exists; installed for as long as this object lives.
class LaunchServices {
public:
    LaunchServices();
    ~LaunchServices();
    LaunchServices(const LaunchServices&) = delete;
    LaunchServices& operator=(const LaunchServices&) = delete;

private:
    platform::InstallFolderBundles bundles_;
    platform::LocalSocketRunningApplications runningApplications_;
};
