#pragma once

#include "platform/ApplicationBundles.h"

namespace platform {

// Install folders on this desktop: the folder that holds the executable and its metadata
// file "vantu-dictate.info" (lines "Identifier=…", "Version=…", and "InstallFolder=true" for
// a folder that `cmake --install` made, as opposed to a build tree). The desktop's
// application entries "<identifier>.desktop" under each XDG data folder lead to the install
// folder "../lib/vantu-dictate" of that prefix. The list "vantu-dictate.files" beside the
// metadata names, relative to the prefix, what the install put outside its folder (the command
// link, the menu entry, the AppStream description, the icons, the manual page).
class InstallFolderBundles : public ApplicationBundles {
public:
    static QString metadataFileName() { return QStringLiteral("vantu-dictate.info"); }
    static QString installedFilesListName() { return QStringLiteral("vantu-dictate.files"); }

    std::optional<QString> mainBundleIdentifier() override;
    QString mainBundleLocation() override;
    QString mainExecutablePath() override;
    QString versionOf(const QString& location) override;
    std::optional<QString> readVersionFromDisk(const QString& location) override;
    QString resolvingSymlinks(const QString& location) override;
    bool exists(const QString& location) override;
    std::vector<QString> installedCopies(const QString& bundleIdentifier) override;
    bool isRemovableCopy(const QString& location, const QString& bundleIdentifier) override;
    void moveToTrash(const QString& location) override;
    void startDetachedShell(const QString& script, const QString& argumentZero) override;
};

} // namespace platform
