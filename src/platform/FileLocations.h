#pragma once

#include <QString>

#include <optional>

namespace platform {

// The user's data folder, where this platform keeps application support files:
// $XDG_DATA_HOME, by default ~/.local/share. None when it cannot be determined.
std::optional<QString> applicationSupportDirectory();

// The user's config folder ($XDG_CONFIG_HOME, by default ~/.config). None when unknown.
std::optional<QString> userConfigDirectory();

// A folder for short-lived files that only this user can enter (0700): "vantu dictate" in
// $XDG_RUNTIME_DIR when that is set, otherwise "vantu-dictate-<uid>" in the system's temporary
// folder, which other users share. Made when missing. None when it cannot be made, or when the
// folder there is not a directory of this user's (someone else put it there first).
std::optional<QString> privateTemporaryDirectory();

// The user's home folder.
QString homeDirectory();

// Makes the folder, with any missing parents, and leaves the folder itself (not its parents)
// open to this user only (0700), also when it existed before: the application's own folders
// hold the user's words. False when it is not a folder afterwards.
bool makePrivateDirectory(const QString& path);

} // namespace platform
