/*
 * Finds the running copies of an application and sends them requests, over one Unix socket per
 * process, named by its process identifier in a folder of the user's own. registerCurrentProcess()
 * opens this process's socket, and answer() serves the one-line requests that the Qt event loop
 * delivers there. The asking side blocks on plain sockets in exchange(). runningApplications()
 * asks each numbered entry to identify itself and records the path of those it returns;
 * activate(), terminate() and sendRequest() use only those records, so they do nothing for a
 * process not found that way before.
 */
#include "platform/linux/instances/LocalSocketRunningApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int requestTimeoutMs = 1000;

// ":1.0" and ":1" are the same display for this purpose.
QString normalisedDisplay()
{
    QString display = qEnvironmentVariable("DISPLAY");
    // The dot is looked for after the last colon, so dots in a host name do not count: "a.b:1.0"
    // has its colon at 3 and the dot at 5, and becomes "a.b:1".
    const qsizetype colon = display.lastIndexOf(u':');
    const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
    if (dot > 0)
        display.truncate(dot);
    return display;
}

// The kernel supplies these credentials, not the peer's own message. Both ends use the check:
// exchange() on the process that listens, the server on each process that connects.
bool peerIsThisUser(int fd, pid_t* peerPid = nullptr)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    if (peerPid)
        *peerPid = cred.pid;
    return cred.uid == ::getuid();
}

// The uid that owns a process, -1 when it is gone.
long processOwner(qint64 pid)
{
    struct stat st {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &st) != 0)
        return -1;
    return long(st.st_uid);
}

// One request over a plain socket: usable before the application object exists.
std::optional<QByteArray> exchange(const QString& socketPath, qint64 expectedPid, const QByteArray& request)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    // A path as long as the array is refused too, because the last byte must stay the zero that
    // terminates it.
    if (path.size() >= qsizetype(sizeof addr.sun_path))
        return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return std::nullopt;
    pid_t peer = 0;
    // Only the registered process of this user may answer for that process identifier.
    if (!peerIsThisUser(fd, &peer) || peer != expectedPid)
        return std::nullopt;
    const QByteArray line = request + '\n';
    // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE that would
    // end this process. A partial send counts as failure.
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return std::nullopt;
    QByteArray reply;
    // One deadline for the whole reply: a peer that sends a byte now and then cannot stretch the
    // wait, since each poll gets only the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(requestTimeoutMs);
    while (!reply.contains('\n')) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, n);
        if (reply.size() > 64 * 1024)
            return std::nullopt;
    }
    return reply.left(reply.indexOf('\n'));
}

} // namespace

LocalSocketRunningApplications::LocalSocketRunningApplications(QString registryRoot)
    : registryRoot_(std::move(registryRoot))
{
}

LocalSocketRunningApplications::~LocalSocketRunningApplications()
{
    if (server_) {
        server_->close();
        QFile::remove(socketPath_);
    }
}

// Picks the given root, then the runtime folder, then the temporary folder, where the uid in the
// name keeps users apart. The folder is created when missing. An empty result means there is no
// usable registry, and callers then find nothing and register nothing.
QString LocalSocketRunningApplications::registryFolder(const QString& bundleIdentifier) const
{
    QString root = registryRoot_;
    if (root.isEmpty())
        root = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (root.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("%1-%2").arg(bundleIdentifier).arg(::getuid()));
    else
        folder = QDir(root).filePath(bundleIdentifier);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // Someone else's folder (a shared temp folder) is never used.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return folder;
}

qint64 LocalSocketRunningApplications::currentProcessIdentifier() { return ::getpid(); }

// Blocks the caller: an entry that accepts the connection but stays silent costs up to
// requestTimeoutMs.
std::vector<RunningApplication> LocalSocketRunningApplications::runningApplications(const QString& bundleIdentifier)
{
    std::vector<RunningApplication> apps;
    const QString folder = registryFolder(bundleIdentifier);
    if (folder.isEmpty())
        return apps;
    const QString myDisplay = normalisedDisplay();
    // Sockets are listed only with QDir::System.
    const QStringList names = QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString path = QDir(folder).filePath(name);
        const auto reply = exchange(path, pid, "identify");
        if (!reply) {
            // What a copy that died left behind.
            if (isTerminated(pid))
                QFile::remove(path);
            continue;
        }
        const QJsonObject info = QJsonDocument::fromJson(*reply).object();
        // A request from outside any display (a compositor's shortcut started without DISPLAY,
        // say) goes to this user's copies on whichever display they run.
        if (!myDisplay.isEmpty() && info.value(QStringLiteral("display")).toString() != myDisplay)
            continue;
        // Recorded after the display test, so a copy on another display gains no record from this
        // pass.
        knownSockets_[pid] = path;
        RunningApplication app;
        app.processIdentifier = pid;
        const QString location = info.value(QStringLiteral("location")).toString();
        if (!location.isEmpty())
            app.bundleLocation = location;
        apps.push_back(app);
    }
    return apps;
}

bool LocalSocketRunningApplications::isTerminated(qint64 pid)
{
    // Only ESRCH means the process is gone; a refusal for lack of rights shows that it exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // A child that ended but was not reaped yet has terminated as well.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which may itself contain parentheses, hence the
    // last one: in "7 (a)b) Z 1" it is at 6 and the state, Z, at 8.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

void LocalSocketRunningApplications::activate(qint64 pid)
{
    if (const auto it = knownSockets_.find(pid); it != knownSockets_.end())
        exchange(it->second, pid, "activate");
}

void LocalSocketRunningApplications::terminate(qint64 pid)
{
    if (const auto it = knownSockets_.find(pid); it != knownSockets_.end())
        exchange(it->second, pid, "terminate");
}

// True only when the other copy answers "ok"; a refusal, a timeout and an unknown process all give
// false. A newline is turned down because the receiver reads just one line and would cut the
// request there.
bool LocalSocketRunningApplications::sendRequest(qint64 pid, const QByteArray& request)
{
    const auto it = knownSockets_.find(pid);
    if (it == knownSockets_.end() || request.contains('\n'))
        return false;
    return exchange(it->second, pid, "request " + request) == QByteArray("ok");
}

void LocalSocketRunningApplications::setRequestHandler(std::function<bool(const QByteArray&)> handler)
{
    onRequest_ = std::move(handler);
}

void LocalSocketRunningApplications::forceTerminate(qint64 pid)
{
    // Another user's process is never touched.
    if (processOwner(pid) == long(::getuid()))
        ::kill(pid_t(pid), SIGKILL);
}

void LocalSocketRunningApplications::waitFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double LocalSocketRunningApplications::now()
{
    // A steady clock has no fixed origin, so only differences between two results mean something;
    // setting the system time does not disturb them.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Does nothing when a server is already open or there is no registry folder. The location and
// callbacks are stored before listening starts, so the first request finds them in place.
void LocalSocketRunningApplications::registerCurrentProcess(const QString& bundleIdentifier, QString bundleLocation,
                                                            std::function<void()> onActivate,
                                                            std::function<void()> onTerminate)
{
    const QString folder = registryFolder(bundleIdentifier);
    if (folder.isEmpty() || server_)
        return;
    bundleLocation_ = std::move(bundleLocation);
    onActivate_ = std::move(onActivate);
    onTerminate_ = std::move(onTerminate);
    socketPath_ = QDir(folder).filePath(QString::number(::getpid()));
    // A process that died with the same identifier may have left its socket file, on which
    // listen() would fail.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        delete server_;
        // Reset so that a later call can try again and the destructor does not remove a socket
        // that was never opened.
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Connected ahead of the user check, so that a refused socket is deleted as well.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(int(socket->socketDescriptor()))) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

// Runs at each arrival of data and handles one line. An unfinished line stays in the socket's
// buffer until more comes; beyond 1024 bytes without a newline the connection is dropped.
void LocalSocketRunningApplications::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 1024)
            socket->abort();
        return;
    }
    // Trimming also takes blanks off the end of a request's text. An empty one shrinks to
    // "request", misses the prefix test below and is answered "unknown".
    const QByteArray request = socket->readLine().trimmed();
    if (request == "identify") {
        QJsonObject info;
        info.insert(QStringLiteral("pid"), qint64(::getpid()));
        info.insert(QStringLiteral("location"), bundleLocation_);
        info.insert(QStringLiteral("display"), normalisedDisplay());
        socket->write(QJsonDocument(info).toJson(QJsonDocument::Compact) + '\n');
    } else if (request == "activate") {
        socket->write("ok\n");
        if (onActivate_)
            onActivate_();
    } else if (request == "terminate") {
        socket->write("ok\n");
        // Sent out before the callback, which may end the process before the event loop gets to
        // write the reply.
        socket->flush();
        if (onTerminate_)
            onTerminate_();
    } else if (request.startsWith("request ")) {
        // The prefix "request " is 8 characters long, so mid(8) is the bare text. With no handler
        // set, the answer is "refused".
        const bool taken = onRequest_ && onRequest_(request.mid(8));
        socket->write(taken ? "ok\n" : "refused\n");
    } else {
        socket->write("unknown\n");
    }
    socket->flush();
}

} // namespace platform
