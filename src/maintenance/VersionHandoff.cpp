/*
 * Settles which copy of the application keeps running, and restarts it when a newer version
 * appears on disk. At startup the process is compared with others under the same bundle
 * identifier: it either brings one of them forward and gives way, or stops them and has older
 * copies moved to the trash in the background. Separately, a repeating timer held in one shared
 * slot compares the version on disk with the one read when watching began, and relaunches through
 * a detached shell.
 */
#include "maintenance/VersionHandoff.h"

#include "maintenance/NumericVersion.h"
#include "platform/ApplicationBundles.h"
#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/RunningApplications.h"

#include <QCoreApplication>

#include <memory>
#include <set>

namespace {

constexpr double terminationWait = 3.0;
constexpr double terminationPollInterval = 0.1;
constexpr double replacementCheckInterval = 5.0;

std::shared_ptr<platform::RepeatingTimer>& diskWatch()
{
    static std::shared_ptr<platform::RepeatingTimer> timer;
    return timer;
}

} // namespace

namespace VersionHandoff {

std::optional<int> run()
{
    auto& bundles = platform::applicationBundles();
    auto& running = platform::runningApplications();
    const std::optional<QString> bundleID = bundles.mainBundleIdentifier();
    if (!bundleID)
        return std::nullopt;

    const qint64 myPID = running.currentProcessIdentifier();
    const QString myLocation = bundles.mainBundleLocation();
    const QString myURL = bundles.resolvingSymlinks(myLocation);
    const QString myVersion = bundles.versionOf(myLocation);

    std::vector<platform::RunningApplication> others;
    for (const auto& app : running.runningApplications(*bundleID)) {
        if (app.processIdentifier == myPID || running.isTerminated(app.processIdentifier))
            continue;
        others.push_back(app);
    }

    // Every copy is checked before any is stopped, so a newer one late in the list still wins with
    // nothing terminated. A copy at this same resolved location wins whatever its version.
    for (const auto& other : others) {
        if (!other.bundleLocation)
            continue;
        const QString otherURL = bundles.resolvingSymlinks(*other.bundleLocation);
        if (otherURL == myURL) {
            running.activate(other.processIdentifier);
            return 0;
        }
        if (compareVersionsNumerically(bundles.versionOf(*other.bundleLocation), myVersion) > 0) {
            running.activate(other.processIdentifier);
            return 0;
        }
    }

    // Only copies of an equal or lower version, or without a known location, get here. Each has
    // its own deadline, so several stuck copies add up their waits before being forced to end.
    for (const auto& other : others) {
        running.terminate(other.processIdentifier);
        const double deadline = running.now() + terminationWait;
        while (!running.isTerminated(other.processIdentifier) && running.now() < deadline)
            running.waitFor(terminationPollInterval);
        if (!running.isTerminated(other.processIdentifier))
            running.forceTerminate(other.processIdentifier);
    }

    // The places the stopped copies ran from join the installed ones as candidates for the trash.
    std::vector<QString> extra;
    for (const auto& other : others) {
        if (other.bundleLocation)
            extra.push_back(*other.bundleLocation);
    }
    platform::runInBackground([id = *bundleID, myURL, myVersion, extra] { trashOlderCopies(id, myURL, myVersion, extra); });
    return std::nullopt;
}

void registerRunningCopy(std::function<void()> onActivate, std::function<void()> onTerminate)
{
    auto& bundles = platform::applicationBundles();
    const std::optional<QString> bundleID = bundles.mainBundleIdentifier();
    if (!bundleID)
        return;
    platform::runningApplications().registerCurrentProcess(*bundleID, bundles.mainBundleLocation(), std::move(onActivate),
                                                           std::move(onTerminate));
}

void trashOlderCopies(const QString& bundleID, const QString& myURL, const QString& myVersion,
                      const std::vector<QString>& extra)
{
    auto& bundles = platform::applicationBundles();
    std::vector<QString> candidates = bundles.installedCopies(bundleID);
    candidates.insert(candidates.end(), extra.begin(), extra.end());

    std::set<QString> seen;
    for (const QString& candidate : candidates) {
        const QString resolved = bundles.resolvingSymlinks(candidate);
        // Compared after resolving symlinks, so a copy both installed and just stopped is handled
        // once.
        if (!seen.insert(resolved).second)
            continue;
        if (resolved == myURL)
            continue;
        if (!bundles.exists(resolved))
            continue;
        // A system, read-only or foreign folder is never moved, whatever its version.
        if (!bundles.isRemovableCopy(resolved, bundleID))
            continue;
        // Strictly older only: a copy of the same version elsewhere was stopped by run() but stays
        // on disk.
        if (compareVersionsNumerically(bundles.versionOf(resolved), myVersion) < 0)
            bundles.moveToTrash(resolved);
    }
}

void watchForReplacement()
{
    auto& bundles = platform::applicationBundles();
    const QString location = bundles.mainBundleLocation();
    const QString launchVersion = bundles.versionOf(location);
    diskWatch() = platform::mainQueue().every(replacementCheckInterval, [location, launchVersion] {
        const std::optional<QString> onDisk = platform::applicationBundles().readVersionFromDisk(location);
        // No version could be read this time; the timer simply tries again at its next tick.
        if (!onDisk)
            return;
        if (compareVersionsNumerically(*onDisk, launchVersion) > 0) {
            // Stopped first, so no later tick starts a second relaunch while the quit is pending.
            stopWatching();
            relaunch();
        }
    });
}

void stopWatching()
{
    if (diskWatch()) {
        diskWatch()->invalidate();
        diskWatch().reset();
    }
}

QString relaunchScript(qint64 processIdentifier)
{
    // Waits until the old process is gone, since a new copy starting earlier would find it at the
    // same location, activate it and give way. kill -0 only tests that the process exists; exec
    // then replaces the shell with the program named by $0.
    return QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; sleep 0.5; exec \"$0\"")
        .arg(processIdentifier);
}

void relaunch()
{
    const qint64 pid = platform::runningApplications().currentProcessIdentifier();
    platform::applicationBundles().startDetachedShell(relaunchScript(pid),
                                                      platform::applicationBundles().mainExecutablePath());
    platform::mainQueue().post([] { QCoreApplication::quit(); });
}

} // namespace VersionHandoff
