/*
 * Answers questions about processes and folders from plain data the test fills in. Requests to
 * copies go into one log in call order and leave the list of copies unchanged. Whether a copy has
 * ended is worked out when asked, from the kill set, the time of the terminate request and the
 * clock.
 */
#include "doubles/FakeApplicationCopies.h"

FakeApplicationCopies::FakeApplicationCopies()
    : previousRunning_(platform::ServiceSlot<platform::RunningApplications>::tryGet()),
      previousBundles_(platform::ServiceSlot<platform::ApplicationBundles>::tryGet())
{
    platform::installRunningApplications(this);
    platform::installApplicationBundles(this);
}

FakeApplicationCopies::~FakeApplicationCopies()
{
    platform::installApplicationBundles(previousBundles_);
    platform::installRunningApplications(previousRunning_);
}

std::vector<platform::RunningApplication> FakeApplicationCopies::runningApplications(const QString&)
{
    // The own process comes first, and copies that have ended stay listed; isTerminated tells them
    // apart.
    std::vector<platform::RunningApplication> apps;
    apps.push_back({myPID, myLocation});
    for (const Copy& copy : copies)
        apps.push_back({copy.pid, copy.location});
    return apps;
}

bool FakeApplicationCopies::isTerminated(qint64 pid)
{
    if (killed_.count(pid))
        return true;
    for (const Copy& copy : copies) {
        if (copy.pid != pid)
            continue;
        const auto asked = terminateRequestedAt_.find(pid);
        // With quitsAfter 2 and a request at clock 1, the copy has ended from clock 3 on. Without
        // a request, or with no quitsAfter, it runs until killed.
        return asked != terminateRequestedAt_.end() && copy.quitsAfter && clock >= asked->second + *copy.quitsAfter;
    }
    // A pid that is neither listed nor our own counts as ended.
    return pid != myPID;
}

void FakeApplicationCopies::activate(qint64 pid) { requests.push_back("activate " + std::to_string(pid)); }

bool FakeApplicationCopies::sendRequest(qint64 pid, const QByteArray& request)
{
    // Logged even when the copy does not take it.
    requests.push_back("request " + std::to_string(pid) + " " + request.toStdString());
    return takingRequests.count(pid) > 0;
}

void FakeApplicationCopies::terminate(qint64 pid)
{
    requests.push_back("terminate " + std::to_string(pid));
    // Asking again overwrites the time, so the wait starts over.
    terminateRequestedAt_[pid] = clock;
}

void FakeApplicationCopies::forceTerminate(qint64 pid)
{
    requests.push_back("kill " + std::to_string(pid));
    killed_.insert(pid);
}

void FakeApplicationCopies::registerCurrentProcess(const QString& bundleIdentifier, QString bundleLocation,
                                                   std::function<void()> activateHandler,
                                                   std::function<void()> terminateHandler)
{
    registrations.emplace_back(bundleIdentifier, bundleLocation);
    onActivate = std::move(activateHandler);
    onTerminate = std::move(terminateHandler);
}

std::optional<QString> FakeApplicationCopies::readVersionFromDisk(const QString& location)
{
    // Follows one link at most; exists and isRemovableCopy look the location up as given.
    const auto it = folders.find(resolvingSymlinks(location));
    if (it == folders.end() || !it->second.exists)
        return std::nullopt;
    return it->second.version;
}

QString FakeApplicationCopies::versionOf(const QString& location)
{
    // A missing folder and a missing version both read as "0".
    return readVersionFromDisk(location).value_or(QStringLiteral("0"));
}

QString FakeApplicationCopies::resolvingSymlinks(const QString& location)
{
    const auto it = symlinks.find(location);
    return it == symlinks.end() ? location : it->second;
}

bool FakeApplicationCopies::exists(const QString& location)
{
    const auto it = folders.find(location);
    return it != folders.end() && it->second.exists;
}

bool FakeApplicationCopies::isRemovableCopy(const QString& location, const QString&)
{
    const auto it = folders.find(location);
    return it != folders.end() && it->second.removable;
}
