#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Keeps exactly one copy of the application running, and always the newest: at launch it
// yields to a running copy that is the same or newer, or ends the older ones and moves older
// installed copies to the Trash; during the run it relaunches when a newer version is
// written over the running copy.
namespace VersionHandoff {

// The launch-time hand-off, before the application object exists. Returns the exit status
// when this process must end at once in favour of a running copy.
std::optional<int> run();

// After the event loop exists: registers this copy so later launches find it, and answers
// their requests (activate shows Settings, terminate quits).
void registerRunningCopy(std::function<void()> onActivate, std::function<void()> onTerminate);

// Checks every 5 s whether the running copy's version on disk became newer, and relaunches.
void watchForReplacement();
// Stops the check (tests).
void stopWatching();

// Starts the shell that waits for this process to end and starts the executable again, then
// quits the application.
void relaunch();

// Moves installed copies older than myVersion to the Trash (runs on a background queue).
void trashOlderCopies(const QString& bundleID, const QString& myURL, const QString& myVersion,
                      const std::vector<QString>& extra);

// The shell script of the relaunch for a process identifier.
QString relaunchScript(qint64 processIdentifier);

} // namespace VersionHandoff
