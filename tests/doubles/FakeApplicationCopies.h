/*
 * Backs two platform services with one object, so a test can lay out processes and folders
 * together and read back what was asked of them. The layout fields are consulted on each call, so
 * a change made midway through a test shows in the next answer. Actions only add to the records:
 * nothing is started, ended or deleted. Time is a number that waitFor advances, which lets
 * timeouts run out at once.
 */
#pragma once

#include "platform/ApplicationBundles.h"
#include "platform/RunningApplications.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Running copies and install folders as a test lays them out, with a clock that only the
// waits move. Installs itself for both services while it lives.
class FakeApplicationCopies : public platform::RunningApplications, public platform::ApplicationBundles {
public:
    FakeApplicationCopies();
    ~FakeApplicationCopies() override;

    // By default a copy ends as soon as terminate is called, with no clock movement needed,
    // because its delay is 0.
    struct Copy {
        qint64 pid = 0;
        std::optional<QString> location;
        // Seconds after the terminate request at which it ends; none: it never does.
        std::optional<double> quitsAfter = 0.0;
    };
    // By default a folder is present and removable but has no version.
    struct Folder {
        std::optional<QString> version; // none: no readable metadata
        bool removable = true;
        bool exists = true;
    };

    // Layout.
    std::optional<QString> identifier = QStringLiteral("com.morvane.quillpane");
    qint64 myPID = 100;
    QString myLocation = QStringLiteral("/home/u/apps/mine");
    std::vector<Copy> copies;
    // Keyed by resolved location for version lookups: a link's target belongs here, the link
    // itself in symlinks.
    std::map<QString, Folder> folders;
    std::map<QString, QString> symlinks; // location -> resolved
    // Returned as it stands; it is not derived from folders, so a test fills in both where both
    // matter.
    std::vector<QString> installed;

    // What happened.
    std::vector<std::string> requests; // "activate 7", "terminate 7", "kill 7"
    // Trashing a location only notes it here; its entry in folders still exists afterwards.
    std::vector<QString> trashed;
    std::vector<std::pair<QString, QString>> shells; // script, $0
    double clock = 0.0;
    std::vector<std::pair<QString, QString>> registrations;
    // The handlers from the latest registration, kept so that a test can call them as if another
    // copy had asked.
    std::function<void()> onActivate;
    std::function<void()> onTerminate;
    std::function<bool(const QByteArray&)> onRequest;
    // Copies that take the application's own requests (sendRequest answers true for them).
    std::set<qint64> takingRequests;

    // RunningApplications
    qint64 currentProcessIdentifier() override { return myPID; }
    std::vector<platform::RunningApplication> runningApplications(const QString& bundleIdentifier) override;
    bool isTerminated(qint64 pid) override;
    void activate(qint64 pid) override;
    void terminate(qint64 pid) override;
    void forceTerminate(qint64 pid) override;
    // Returns at once, so a loop that polls until a deadline finishes without real delay.
    void waitFor(double seconds) override { clock += seconds; }
    double now() override { return clock; }
    void registerCurrentProcess(const QString& bundleIdentifier, QString bundleLocation,
                                std::function<void()> activateHandler, std::function<void()> terminateHandler) override;
    bool sendRequest(qint64 pid, const QByteArray& request) override;
    void setRequestHandler(std::function<bool(const QByteArray&)> handler) override { onRequest = std::move(handler); }

    // ApplicationBundles
    std::optional<QString> mainBundleIdentifier() override { return identifier; }
    QString mainBundleLocation() override { return myLocation; }
    QString mainExecutablePath() override { return myLocation + QStringLiteral("/vantu-dictate"); }
    QString versionOf(const QString& location) override;
    std::optional<QString> readVersionFromDisk(const QString& location) override;
    QString resolvingSymlinks(const QString& location) override;
    bool exists(const QString& location) override;
    std::vector<QString> installedCopies(const QString&) override { return installed; }
    bool isRemovableCopy(const QString& location, const QString&) override;
    void moveToTrash(const QString& location) override { trashed.push_back(location); }
    void startDetachedShell(const QString& script, const QString& argumentZero) override
    {
        shells.emplace_back(script, argumentZero);
    }

private:
    // Clock value at the latest terminate request for each pid.
    std::map<qint64, double> terminateRequestedAt_;
    std::set<qint64> killed_;
    platform::RunningApplications* previousRunning_;
    platform::ApplicationBundles* previousBundles_;
};
