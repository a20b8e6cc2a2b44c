/*
 * Passes its two members to the platform layer by address, and withdraws them before they are
 * destroyed.
 */
#include "app/shell/LaunchServices.h"

LaunchServices::LaunchServices()
{
    platform::installApplicationBundles(&bundles_);
    platform::installRunningApplications(&runningApplications_);
}

LaunchServices::~LaunchServices()
{
    platform::installRunningApplications(nullptr);
    platform::installApplicationBundles(nullptr);
}
