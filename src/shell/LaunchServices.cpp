/*
 * Owns the two Linux services and registers pointers to them on construction; the destructor
 * clears both registrations while the services still exist, so neither slot is left pointing at a
 * destroyed object.
 */
#include "shell/LaunchServices.h"

#include "platform/linux/instances/InstallFolderBundles.h"
#include "platform/linux/instances/LocalSocketRunningApplications.h"

struct LaunchServices::Services {
    platform::InstallFolderBundles bundles;
    platform::LocalSocketRunningApplications runningApplications;
};

LaunchServices::LaunchServices() : services_(std::make_unique<Services>())
{
    platform::installApplicationBundles(&services_->bundles);
    platform::installRunningApplications(&services_->runningApplications);
}

LaunchServices::~LaunchServices()
{
    platform::installRunningApplications(nullptr);
    platform::installApplicationBundles(nullptr);
}
