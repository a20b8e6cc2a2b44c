#pragma once

#include "platform/ServiceSlot.h"

#include <QString>

#include <optional>
#include <vector>

namespace platform {

// Installed copies of the application on disk. A copy is an install folder that holds the
// executable and its metadata file (identifier and version).
class ApplicationBundles {
public:
    virtual ~ApplicationBundles() = default;

    // This process's identifier and install folder (symbolic links not resolved).
    virtual std::optional<QString> mainBundleIdentifier() = 0;
    virtual QString mainBundleLocation() = 0;
    // The executable of this process, for a relaunch.
    virtual QString mainExecutablePath() = 0;

    // The version in the metadata file of the copy at that location; "0" when the file cannot
    // be read or holds no version.
    virtual QString versionOf(const QString& location) = 0;
    // The same, but none when the file cannot be read or holds no version.
    virtual std::optional<QString> readVersionFromDisk(const QString& location) = 0;

    virtual QString resolvingSymlinks(const QString& location) = 0;
    virtual bool exists(const QString& location) = 0;
    // Every install folder of the identifier that the desktop's application entries lead to.
    virtual std::vector<QString> installedCopies(const QString& bundleIdentifier) = 0;
    // Whether the folder may be moved to the Trash: a copy of this application owned by this
    // user in a place of the user's own, never a system or read-only location.
    virtual bool isRemovableCopy(const QString& location, const QString& bundleIdentifier) = 0;
    // Moves the folder to the user's Trash; failures are ignored.
    virtual void moveToTrash(const QString& location) = 0;

    // Starts "/bin/sh" with the script and its $0 detached: it outlives this process.
    virtual void startDetachedShell(const QString& script, const QString& argumentZero) = 0;
};

inline ApplicationBundles& applicationBundles() { return ServiceSlot<ApplicationBundles>::get(); }
inline void installApplicationBundles(ApplicationBundles* b) { ServiceSlot<ApplicationBundles>::set(b); }

} // namespace platform
