#include "speechservice/ASRServiceInstaller.h"

#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "platform/FileReplacement.h"
#include "platform/MainQueue.h"
#include "platform/PortListeners.h"
#include "speechservice/LocalModelStore.h"
#include "speechservice/ServicePort.h"
#include "speechservice/ServicePortOwnership.h"
#include "speechservice/ServiceToken.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>

#include <csignal>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

// The resources live in a static library: their registration is only linked in when something
// refers to it. Q_INIT_RESOURCE must be used outside any namespace.
static void registerServiceResources() { Q_INIT_RESOURCE(speechservice); }

namespace {

QByteArray serviceResource(const char* name)
{
    static const bool registered = (registerServiceResources(), true);
    (void)registered;
    QFile file(QStringLiteral(":/speechservice/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("speech service resource %s is missing from the executable", name);
    return file.readAll();
}

const QString markerName = QStringLiteral(".installed-version");

// Creates a folder with its parents, the user's only; the reason when that fails.
std::optional<QString> makeFolder(const QString& path)
{
    QString failure;
    if (!platform::makePrivateDirectory(path, &failure))
        return QStringLiteral("Couldn't create the folder “%1”: %2").arg(path, failure);
    return std::nullopt;
}

// Replaces a file whole with `bytes`; the reason when that fails.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes)
{
    if (const auto failure = platform::replaceFile(path, bytes))
        return QStringLiteral("Couldn't write “%1”: %2").arg(path, *failure);
    return std::nullopt;
}

// Creates an empty file readable by this user only, unless something is there already: the
// atomic writer then keeps that mode for what it puts in its place, so a secret is never in
// a file others could open.
std::optional<QString> makeOwnerOnlyFile(const QString& path)
{
    QFile file(path);
    if (file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("Couldn't write “%1”: %2").arg(path, file.errorString());
    return std::nullopt;
}

// A `uv` run can take minutes (a download of gigabytes): it gets a thread of its own, never
// one of the process-wide pool, which other work (Qt's painting among it) waits on and
// which has a single thread on a one-CPU machine.
void runOnOwnThread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

struct ProcessRun {
    bool started = false;
    QString startError;
    int exitStatus = 0;
};

// Runs `uv` with its output discarded and waits for it. Blocks the calling (worker) thread.
ProcessRun runUV(const QString& uv, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setProgram(uv);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(ASRServiceInstaller::environment(uv));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    ProcessRun run;
    if (!process.waitForStarted(-1)) {
        run.startError = process.errorString();
        return run;
    }
    run.started = true;
    process.waitForFinished(-1);
    // A run ended by a signal reports the signal's number, as a shell's status would say it.
    run.exitStatus = process.exitCode();
    return run;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString applicationFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QByteArray ASRServiceInstaller::mainPySource()
{
    static const QByteArray text = serviceResource("main.py");
    return text;
}

QByteArray ASRServiceInstaller::pyprojectSource()
{
    static const QByteArray text = serviceResource("pyproject.toml");
    return text;
}

QByteArray ASRServiceInstaller::downloadPySource()
{
    static const QByteArray text = serviceResource("download.py");
    return text;
}

std::optional<QString> ASRServiceInstaller::versionMarker()
{
    const auto serviceFolder = LocalModelStore::serviceDirectory();
    if (!serviceFolder)
        return std::nullopt;
    return *serviceFolder + QLatin1Char('/') + markerName;
}

ASRServiceInstaller::InstallResult ASRServiceInstaller::ensureInstalled()
{
    // Each folder resolves the support folder afresh: it may go between the two.
    const auto serviceFolderPath = LocalModelStore::serviceDirectory();
    if (!serviceFolderPath)
        return InstallError::noSupportDirectory();
    const QString serviceFolder = *serviceFolderPath;
    const auto modelFolderPath = LocalModelStore::modelDirectory();
    if (!modelFolderPath)
        return InstallError::noSupportDirectory();
    const QString modelFolder = *modelFolderPath;

    for (const QString& folder : {serviceFolder, modelFolder}) {
        if (const auto failure = makeFolder(folder))
            return InstallError::writeFailed(*failure);
    }
    if (serviceFilesAreCurrent(serviceFolder))
        return InstallOutcome{serviceFolder, false};

    const std::pair<const char*, QByteArray> files[] = {
        {"main.py", mainPySource()}, {"pyproject.toml", pyprojectSource()}, {"download.py", downloadPySource()}};
    for (const auto& [name, text] : files) {
        if (const auto failure = writeAtomically(serviceFolder + QLatin1Char('/') + QLatin1String(name), text))
            return InstallError::writeFailed(*failure);
    }
    // A usable secret is kept: a service still running with it goes on answering the client.
    if (!ServiceToken::read(serviceFolder)) {
        const QString tokenPath = ServiceToken::path(serviceFolder);
        if (const auto failure = makeOwnerOnlyFile(tokenPath))
            return InstallError::writeFailed(*failure);
        if (const auto failure = writeAtomically(tokenPath, ServiceToken::generate()))
            return InstallError::writeFailed(*failure);
    }
    // The marker last: an interrupted write leaves the files marked outdated.
    if (const auto marker = versionMarker()) {
        if (const auto failure = writeAtomically(*marker, QByteArray::number(currentServiceFilesVersion)))
            return InstallError::writeFailed(*failure);
    }
    return InstallOutcome{serviceFolder, true};
}

bool ASRServiceInstaller::serviceFilesAreCurrent(const QString& serviceFolder)
{
    const auto marker = versionMarker();
    if (!marker)
        return false;
    QFile file(*marker);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return false;
    const QString trimmed = text.trimmed();
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(trimmed).hasMatch())
        return false;
    bool ok = false;
    const qlonglong version = trimmed.toLongLong(&ok, 10);
    if (!ok || version != currentServiceFilesVersion)
        return false;
    for (const char* name : {"main.py", "pyproject.toml", "download.py"}) {
        if (!QFileInfo::exists(serviceFolder + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    return ServiceToken::read(serviceFolder).has_value();
}

void ASRServiceInstaller::ensureUpToDateAtLaunch(std::function<void()> completion)
{
    // The stop waits half a second: not on the process-wide pool either.
    runOnOwnThread([completion = std::move(completion)]() mutable {
        const InstallResult result = ensureInstalled();
        if (const auto* outcome = std::get_if<InstallOutcome>(&result); outcome && outcome->didRewrite)
            stopRunningService(); // it still runs the previous files
        platform::mainQueue().post(std::move(completion));
    });
}

void ASRServiceInstaller::installDependencies(std::function<void(std::optional<InstallError>)> completion)
{
    // The file preparation runs with the rest off the calling thread, which may be the main one.
    runOnOwnThread([completion = std::move(completion)]() mutable {
        const auto answer = [&completion](std::optional<InstallError> error) {
            platform::mainQueue().post([completion = std::move(completion), error] { completion(error); });
        };
        const InstallResult prepared = ensureInstalled();
        const auto* outcome = std::get_if<InstallOutcome>(&prepared);
        if (!outcome)
            return answer(InstallError::noSupportDirectory());
        const std::optional<QString> uv = findUV();
        if (!uv)
            return answer(InstallError::uvNotFound());
        const ProcessRun run = runUV(*uv, {QStringLiteral("sync")}, outcome->directory);
        if (!run.started)
            return answer(InstallError::writeFailed(run.startError));
        if (run.exitStatus != 0)
            return answer(
                InstallError::writeFailed(QStringLiteral("dependency install failed (exit %1)").arg(run.exitStatus)));
        answer(std::nullopt);
    });
}

void ASRServiceInstaller::downloadModel(ModelEngine engine, int attempts, std::function<void(bool)> completion)
{
    const auto serviceFolder = LocalModelStore::serviceDirectory();
    const std::optional<QString> uv = findUV();
    if (!serviceFolder || !uv) {
        onMain([completion = std::move(completion)] { completion(false); });
        return;
    }
    runDownloadAttempt(engine, *uv, *serviceFolder, attempts < 1 ? 1 : attempts, std::move(completion));
}

void ASRServiceInstaller::runDownloadAttempt(ModelEngine engine, QString uv, QString serviceFolder, int attemptsLeft,
                                             std::function<void(bool)> completion)
{
    runOnOwnThread([=, completion = std::move(completion)]() mutable {
        const ProcessRun run = runUV(
            uv, {QStringLiteral("run"), QStringLiteral("python"), QStringLiteral("download.py"), modelEngineName(engine)},
            serviceFolder);
        if (!run.started) {
            platform::mainQueue().post([completion = std::move(completion)] { completion(false); });
            return;
        }
        if (run.exitStatus == 0 && LocalModelStore::isModelDownloaded(engine)) {
            platform::mainQueue().post([completion = std::move(completion)] { completion(true); });
            return;
        }
        // The pause follows every failed run, the last one too, before the answer.
        platform::mainQueue().post([=, completion = std::move(completion)]() mutable {
            platform::mainQueue().after(3.0, [=, completion = std::move(completion)]() mutable {
                if (attemptsLeft > 1)
                    runDownloadAttempt(engine, uv, serviceFolder, attemptsLeft - 1, std::move(completion));
                else
                    completion(false);
            });
        });
    });
}

void ASRServiceInstaller::stopRunningService()
{
    platform::PortListeners* listeners = platform::ServiceSlot<platform::PortListeners>::tryGet();
    const auto serviceFolder = LocalModelStore::serviceDirectory();
    if (!listeners || !serviceFolder)
        return;
    // Only our own service program: another copy of the app (another install folder), another
    // program or another user's process on the port is not ours to end.
    for (const qint64 pid : ServicePortOwnership::ourServiceProcesses(*listeners, speechServicePort, *serviceFolder))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    QThread::msleep(500);
}

QStringList ASRServiceInstaller::uvCandidates(const QString& applicationFolder, const QString& home)
{
    return {
        applicationFolder + QStringLiteral("/uv"),
        home + QStringLiteral("/.local/bin/uv"),
        QStringLiteral("/opt/homebrew/bin/uv"),
        home + QStringLiteral("/.homebrew/bin/uv"),
        QStringLiteral("/usr/local/bin/uv"),
        QStringLiteral("/opt/local/bin/uv"),
        home + QStringLiteral("/.cargo/bin/uv"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/uv"),
        QStringLiteral("/usr/bin/uv"),
    };
}

std::optional<QString> ASRServiceInstaller::findUV()
{
    QString home = platform::homeDirectory();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    for (const QString& candidate : uvCandidates(applicationFolder(), home)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QProcessEnvironment ASRServiceInstaller::environment(const QString& uvPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString uvFolder = uvPath.section(QLatin1Char('/'), 0, -2);
    environment.insert(QStringLiteral("PATH"), QStringList{uvFolder, QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                           QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}
                                                   .join(QLatin1Char(':')));
    if (const auto modelFolder = LocalModelStore::modelDirectory())
        environment.insert(QStringLiteral("HF_HOME"), *modelFolder);
    return environment;
}
