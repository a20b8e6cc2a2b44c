#pragma once

#include <QString>

#include <optional>

namespace platform {

// The user's data folder, where this platform keeps application support files:
// $XDG_DATA_HOME, by default ~/.local/share. None when it cannot be determined.
std::optional<QString> applicationSupportDirectory();

// This application's own support folder, where its history, speech service and models live:
// "vantu dictate" in the data folder. None when there is no data folder. Not created here.
std::optional<QString> supportDirectory();

// The user's config folder ($XDG_CONFIG_HOME, by default ~/.config). None when unknown.
std::optional<QString> userConfigDirectory();

// A folder for short-lived files that only this user can enter (0700): "vantu dictate" in
// $XDG_RUNTIME_DIR when that is set, otherwise "vantu-dictate-<uid>" in the system's temporary
// folder, which other users share. Made when missing. None when it cannot be made, or when the
// folder there is not a directory of this user's (someone else put it there first).
std::optional<QString> privateTemporaryDirectory();

// The user's home folder.
QString homeDirectory();

// Makes the folder, with any missing parents, each made open to this user only (0700), and
// narrows the folder itself (not its parents) to 0700 when it existed before open to others:
// the application's own folders hold the user's words. A folder that is a link to another is
// used as it is and keeps its mode. False, with the reason in `failure`, when it is not a
// folder afterwards.
bool makePrivateDirectory(const QString& path, QString* failure = nullptr);

} // namespace platform
