#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Replaces the file at `path` whole with `bytes`: afterwards the file holds either all of the
// new bytes or, when anything failed, exactly the old ones, and the failure is reported. The
// bytes go to a temporary file next to the target without any buffering of our own, every
// write, the sync to the disk and the close are checked, and only then does the temporary file
// take the target's place. A full disk therefore fails the call instead of leaving a shorter
// file. None on success, otherwise the reason.
//
// Modes: a file this call creates, or a plain file at `path` (ours), is written readable and
// writable by the user only. When `path` is a symbolic link (a history linked into a synced
// folder, say), the link stays and the file it leads to is replaced with that file's own mode:
// a file the application did not create keeps its mode. An existing file that may not be
// written is not replaced.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes);

// Moves what is at `path` out of the way under `stem`, or `stem` followed by "-1", "-2", … when
// that name is taken, and answers the name it got. A symbolic link is moved itself, never the
// file it leads to, and no mode of a link's target is changed; a plain file set aside becomes
// the user's only (0600), a folder the user's only and still open to them (0700). None when
// there is nothing at `path`; the reason when it could not be moved.
struct SetAsideResult {
    std::optional<QString> movedTo;
    std::optional<QString> failure;
};
SetAsideResult setAside(const QString& path, const QString& stem);

} // namespace platform
