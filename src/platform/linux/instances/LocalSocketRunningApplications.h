#pragma once

#include "platform/RunningApplications.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

// The per-user registry of running copies: a folder only this user can enter (in
// $XDG_RUNTIME_DIR, else a per-user folder in the system temp) with one local socket per
// running process, named by its process identifier. A copy answers "identify" (its process,
// install folder and X display), "activate" and "terminate" on it, and hands any other request
// of the form "request WORD" to its request handler ("ok" or "refused"). Both ends check that the
// peer is this user; only copies on the same X display count (any display, for a process that has
// none).
class LocalSocketRunningApplications : public QObject, public RunningApplications {
    Q_OBJECT
public:
    // registryRoot: the folder that holds one registry folder per application identifier;
    // empty for the user's runtime folder.
    explicit LocalSocketRunningApplications(QString registryRoot = {});
    ~LocalSocketRunningApplications() override;

    qint64 currentProcessIdentifier() override;
    std::vector<RunningApplication> runningApplications(const QString& bundleIdentifier) override;
    bool isTerminated(qint64 processIdentifier) override;
    void activate(qint64 processIdentifier) override;
    void terminate(qint64 processIdentifier) override;
    void forceTerminate(qint64 processIdentifier) override;
    void waitFor(double seconds) override;
    double now() override;
    void registerCurrentProcess(const QString& bundleIdentifier, QString bundleLocation, std::function<void()> onActivate,
                                std::function<void()> onTerminate) override;
    bool sendRequest(qint64 processIdentifier, const QByteArray& request) override;
    void setRequestHandler(std::function<bool(const QByteArray& request)> handler) override;

    // The registry folder of an identifier, made (0700) when missing; empty when it cannot be
    // made or is not this user's own.
    QString registryFolder(const QString& bundleIdentifier) const;

private:
    void answer(QLocalSocket* socket);

    QString registryRoot_;
    // Where each copy found by runningApplications() answers.
    std::map<qint64, QString> knownSockets_;
    QString bundleLocation_;
    QString socketPath_;
    std::function<void()> onActivate_;
    std::function<void()> onTerminate_;
    std::function<bool(const QByteArray&)> onRequest_;
    QLocalServer* server_ = nullptr;
};

} // namespace platform
