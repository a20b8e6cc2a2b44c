// The installer's file work, its search for `uv`, the environment of a `uv` run and the stop
// of a running service, without running `uv`.
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/LocalModelStore.h"
#include "speechservice/ServiceToken.h"

#include "doubles/FakePortListeners.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using Installer = ASRServiceInstaller;

namespace {

// A file that cannot be opened gives a marker text, so that it is not mistaken for an empty file
// and shows plainly in a failed comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the parent folders as needed and replaces earlier content. It returns void because
// ASSERT_TRUE needs that; a failed assertion leaves only this helper, and the calling test goes
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Installs and expects success. On an error the expectation is recorded and an empty outcome
// returned, since std::get on the wrong alternative would throw.
Installer::InstallOutcome installed()
{
    const Installer::InstallResult result = Installer::ensureInstalled();
    EXPECT_TRUE(std::holds_alternative<Installer::InstallOutcome>(result));
    return std::holds_alternative<Installer::InstallOutcome>(result) ? std::get<Installer::InstallOutcome>(result)
                                                                     : Installer::InstallOutcome{};
}

// Writes a small script and then sets its full permissions, so a second call for the same path can
// turn a plain file into an executable one.
void makeExecutable(const QString& path, bool executable = true)
{
    writeFile(path, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path, executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

TEST(ASRServiceInstallerModelEngine, HasItsCommandLineNames)
{
    EXPECT_EQ(modelEngineName(ModelEngine::parakeet), "parakeet");
    EXPECT_EQ(modelEngineName(ModelEngine::whisper), "whisper");
}

TEST(ASRServiceInstallerFiles, AFreshInstallWritesTheCarriedFilesUnchangedThenTheMarker)
{
    TemporaryDataFolder data;
    const auto outcome = installed();
    const QString service = data.supportFolder() + "/asr-service";
    EXPECT_EQ(outcome.directory, service);
    EXPECT_TRUE(outcome.didRewrite);
    EXPECT_TRUE(QFileInfo(data.supportFolder() + "/models").isDir());
    EXPECT_EQ(readFile(service + "/main.py"), Installer::mainPySource());
    EXPECT_EQ(readFile(service + "/pyproject.toml"), Installer::pyprojectSource());
    EXPECT_EQ(readFile(service + "/download.py"), Installer::downloadPySource());
    EXPECT_EQ(readFile(service + "/.installed-version"), "8");

    // With the files, the secret and the marker in place, a second call reports the same folder
    // and rewrites nothing.
    const auto again = installed();
    EXPECT_EQ(again.directory, service);
    EXPECT_FALSE(again.didRewrite);
}

TEST(ASRServiceInstallerFiles, TheServiceFilesComeWithASecretOnlyThisUserCanRead)
{
    // Outlives the inner block, so the first install's secret can be compared after its data
    // folder is gone.
    std::optional<QByteArray> another;
    {
        TemporaryDataFolder data;
        another = ServiceToken::read(installed().directory);
    }
    TemporaryDataFolder data;
    const QString service = installed().directory;
    const QFileInfo file(ServiceToken::path(service));
    ASSERT_TRUE(file.isFile());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(file.filePath()).constData(), &status), 0);
    // The mask drops the file type bits. The rest must be exactly 0600, read and write for the
    // owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "never readable by the group or others";
    const auto token = ServiceToken::read(service);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 64);
    EXPECT_NE(another, token) << "each install has its own";
}

TEST(ASRServiceInstallerFiles, ARewriteKeepsAUsableSecretAndReplacesAMissingOrUnusableOne)
{
    TemporaryDataFolder data;
    const QString service = installed().directory;
    const auto first = ServiceToken::read(service);
    ASSERT_TRUE(first.has_value());

    // Only the marker is made old; the secret file stays as it was, so the rewrite has to leave it
    // alone.
    writeFile(service + "/.installed-version", "6");
    EXPECT_TRUE(installed().didRewrite);
    EXPECT_EQ(ServiceToken::read(service), first) << "a running service goes on answering the client";

    // Three unusable states: no file at all, a secret that is too short, and one with the right
    // length of 64 but characters that are not accepted.
    for (const std::optional<QByteArray>& content : {std::optional<QByteArray>(), std::optional<QByteArray>("short"),
                                                     std::optional<QByteArray>(QByteArray(64, 'Z'))}) {
        if (content)
            writeFile(ServiceToken::path(service), *content);
        else
            QFile::remove(ServiceToken::path(service));
        // The marker is current again by now, so the secret alone causes this rewrite.
        EXPECT_TRUE(installed().didRewrite) << "files without a usable secret are not current";
        const auto replaced = ServiceToken::read(service);
        ASSERT_TRUE(replaced.has_value());
        EXPECT_NE(replaced, first);
        // The new secret is accepted in turn; otherwise each call would rewrite the files and
        // replace the secret once more.
        EXPECT_FALSE(installed().didRewrite);
    }
}

TEST(ASRServiceInstallerFiles, TheMarkerDecidesWhetherTheFilesAreRewritten)
{
    // One marker content and whether the installer must take the files as current because of it.
    struct Case {
        std::optional<QByteArray> marker; // none: no marker file
        bool current;
    };
    // The marker is read as a whole number with white space around it ignored, so "008" and "+8"
    // equal 8. Anything else left over, as in "8 8", "8.0" or "0x8", makes it invalid, and so do
    // an empty text and a number too large to hold. A newer version such as 9 is rewritten just
    // like an older one: only equality counts.
    const Case cases[] = {
        {"8", true},
        {"8\n", true},
        {" 8 ", true},
        {"\t8\r\n", true},
        {"+8", true},
        {"008", true},
        {"7", false},
        {"9", false},
        {"8.0", false},
        {"", false},
        {"  \n", false},
        {"-8", false},
        {"8 8", false},
        {"0x8", false},
        {"eight", false},
        {"99999999999999999999999", false},
        {"\xff\xfe"
         "8",
         false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        TemporaryDataFolder data;
        const QString service = installed().directory;
        // The changed program is the probe: it survives when the files are taken as current and is
        // replaced when they are not.
        writeFile(service + "/main.py", "older program");
        if (c.marker)
            writeFile(service + "/.installed-version", *c.marker);
        else
            QFile::remove(service + "/.installed-version");
        const auto outcome = installed();
        const QByteArray label = c.marker ? *c.marker : QByteArray("(no marker)");
        EXPECT_EQ(outcome.didRewrite, !c.current) << label.constData();
        // Compares two truths. For "8" the old program stays, so both sides are false; for "7" the
        // carried program is back, so both are true.
        EXPECT_EQ(readFile(service + "/main.py") == Installer::mainPySource(), !c.current) << label.constData();
        // A current marker is left as it was found, for example as "+8", so only a rewritten one
        // must read exactly "8".
        if (!c.current) {
            EXPECT_EQ(readFile(service + "/.installed-version"), "8") << label.constData();
        }
    }
}

TEST(ASRServiceInstallerFiles, AMissingServiceFileUnderACurrentMarkerRewritesAllThree)
{
    for (const char* missing : {"main.py", "pyproject.toml", "download.py"}) {
        TemporaryDataFolder data;
        const QString service = installed().directory;
        // A second, stale file shows that the rewrite covers all three files and does not just
        // fill in the missing one. When pyproject.toml is itself the missing file, the next line
        // removes the stale copy.
        writeFile(service + "/pyproject.toml", "stale");
        QFile::remove(service + "/" + missing);
        const auto outcome = installed();
        EXPECT_TRUE(outcome.didRewrite) << missing;
        EXPECT_EQ(readFile(service + "/main.py"), Installer::mainPySource()) << missing;
        EXPECT_EQ(readFile(service + "/pyproject.toml"), Installer::pyprojectSource()) << missing;
        EXPECT_EQ(readFile(service + "/download.py"), Installer::downloadPySource()) << missing;
    }
}

TEST(ASRServiceInstallerFiles, AFailedWriteStopsBeforeTheMarkerSoTheNextCallTriesAgain)
{
    TemporaryDataFolder data;
    const QString service = installed().directory;
    writeFile(service + "/.installed-version", "6");
    writeFile(service + "/main.py", "older program");
    QFile::remove(service + "/pyproject.toml");
    // A folder in the place of the file makes the write fail, and the folder inside it keeps the
    // outer one from being removed as an empty folder.
    ASSERT_TRUE(QDir().mkpath(service + "/pyproject.toml/in-the-way"));

    const Installer::InstallResult result = Installer::ensureInstalled();
    ASSERT_TRUE(std::holds_alternative<Installer::InstallError>(result));
    const auto& error = std::get<Installer::InstallError>(result);
    EXPECT_EQ(error.kind, Installer::InstallError::Kind::writeFailed);
    EXPECT_TRUE(error.reason.contains("pyproject.toml")) << error.reason.toStdString();
    // main.py is written before pyproject.toml, so it is already new when the failure comes.
    EXPECT_EQ(readFile(service + "/main.py"), Installer::mainPySource()) << "files before the failure stay written";
    // The marker is written last. Had it gone first, the next call would take the half-written set
    // as current and leave it so.
    EXPECT_EQ(readFile(service + "/.installed-version"), "6");

    // With the obstacle gone, the old marker is what makes the next call do the whole rewrite.
    QDir(service + "/pyproject.toml").removeRecursively();
    EXPECT_TRUE(installed().didRewrite);
    EXPECT_EQ(readFile(service + "/.installed-version"), "8");
}

TEST(ASRServiceInstallerFiles, AFolderThatCannotBeMadeIsAWriteFailureWithItsReason)
{
    TemporaryDataFolder data;
    // A plain file takes the support folder's name, so no folder can be made beneath it.
    writeFile(data.supportFolder(), "a file where the support folder belongs");
    const Installer::InstallResult result = Installer::ensureInstalled();
    ASSERT_TRUE(std::holds_alternative<Installer::InstallError>(result));
    const auto& error = std::get<Installer::InstallError>(result);
    EXPECT_EQ(error.kind, Installer::InstallError::Kind::writeFailed);
    EXPECT_TRUE(error.reason.contains("asr-service")) << error.reason.toStdString();
}

TEST(ASRServiceInstallerFindUV, LooksBesideTheProgramThenInTheUsualPlacesInOrder)
{
    // Both folders are passed in, so the expected list does not depend on where the test runs. The
    // order matters, because the first usable entry wins.
    EXPECT_EQ(Installer::uvCandidates("/opt/vantu/bin", "/home/ana"),
              (QStringList{"/opt/vantu/bin/uv", "/home/ana/.local/bin/uv", "/opt/homebrew/bin/uv",
                           "/home/ana/.homebrew/bin/uv", "/usr/local/bin/uv", "/opt/local/bin/uv",
                           "/home/ana/.cargo/bin/uv", "/home/linuxbrew/.linuxbrew/bin/uv", "/usr/bin/uv"}));
}

TEST(ASRServiceInstallerFindUV, TakesTheFirstExecutableFileAndNeverSearchesPATH)
{
    // Only the system places listed before .cargo can spoil the result. The linuxbrew folder and
    // /usr/bin come after it, so a uv there does no harm.
    for (const char* system : {"/opt/homebrew/bin/uv", "/usr/local/bin/uv", "/opt/local/bin/uv"}) {
        if (QFileInfo(system).isExecutable())
            GTEST_SKIP() << system << " is installed on this machine and comes before the home folder's";
    }
    QTemporaryDir home;
    // Both variables belong to the whole process and are put back at the end for the tests that
    // follow.
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousPath = qgetenv("PATH");
    qputenv("HOME", home.path().toUtf8());
    // This one is first on PATH but in none of the candidate places, so finding it would mean that
    // PATH was searched.
    makeExecutable(home.path() + "/bin/uv");
    qputenv("PATH", home.path().toUtf8() + "/bin:" + previousPath);

    makeExecutable(home.path() + "/.cargo/bin/uv");
    // Comes earlier in the list than .cargo but is not executable, so the search must pass over
    // it.
    makeExecutable(home.path() + "/.local/bin/uv", false);
    QDir().mkpath(home.path() + "/.homebrew/bin/uv"); // a folder, not a program
    EXPECT_EQ(Installer::findUV(), home.path() + "/.cargo/bin/uv");
    // The same file with the executable bit now wins over .cargo, which shows that the order
    // decides.
    makeExecutable(home.path() + "/.local/bin/uv");
    EXPECT_EQ(Installer::findUV(), home.path() + "/.local/bin/uv");
    qputenv("HOME", home.path().toUtf8() + "/");
    EXPECT_EQ(Installer::findUV(), home.path() + "/.local/bin/uv") << "no doubled slash from a home ending in one";

    qputenv("HOME", previousHome);
    qputenv("PATH", previousPath);
}

TEST(ASRServiceInstallerEnvironment, ReplacesPATHWithTheUVFolderAndTheSystemFoldersAndPointsHFHomeAtTheModels)
{
    TemporaryDataFolder data;
    // An unrelated variable shows that the rest of the environment is inherited and only chosen
    // entries are replaced.
    qputenv("VANTU_INHERITED_MARK", "kept");
    const QProcessEnvironment environment = Installer::environment("/opt/homebrew/bin/uv");
    EXPECT_EQ(environment.value("PATH"), "/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(environment.value("HF_HOME"), data.supportFolder() + "/models");
    EXPECT_EQ(environment.value("VANTU_INHERITED_MARK"), "kept");
    qunsetenv("VANTU_INHERITED_MARK");
}

// Builds a hub cache with blobs, a ref and links, then adds data that must not count. The sum is
// 1000 + 24 for the blobs and 4 for the ref, 1028 in all. The links add nothing, the 5000 bytes
// behind the linked folder lie outside, and the 300 bytes of main.py are not under models.
TEST(LocalModelStoreByteCount, CountsEveryStoredFileOnceAndNoLinks)
{
    TemporaryDataFolder data;
    EXPECT_EQ(LocalModelStore::downloadedModelsByteSize(), 0) << "no model folder";
    const QString cache = data.supportFolder() + "/models/hub/models--Systran--faster-whisper-small";
    writeFile(cache + "/blobs/aa", QByteArray(1000, 'w'));
    writeFile(cache + "/blobs/bb", QByteArray(24, 'c'));
    writeFile(cache + "/refs/main", "0123");
    QDir().mkpath(cache + "/snapshots/0123");
    // A relative target is resolved from the folder holding the link, so two steps up from
    // snapshots/0123 lead to the cache folder and its blobs.
    ASSERT_TRUE(QFile::link("../../blobs/aa", cache + "/snapshots/0123/model.bin"));
    ASSERT_TRUE(QFile::link("../../blobs/bb", cache + "/snapshots/0123/config.json"));
    QTemporaryDir outside;
    writeFile(outside.path() + "/big", QByteArray(5000, 'x'));
    // A linked folder must not be entered, or files stored elsewhere would be counted as models.
    ASSERT_TRUE(QFile::link(outside.path(), data.supportFolder() + "/models/linked-folder"));
    writeFile(data.supportFolder() + "/asr-service/main.py", QByteArray(300, 'p'));
    EXPECT_EQ(LocalModelStore::downloadedModelsByteSize(), 1000 + 24 + 4);
}

namespace {

// A child process standing for a service that holds the port.
struct ChildProcess {
    QProcess process;
    ChildProcess()
    {
        // Sleeps longer than the waits for a single process here, so an early end can be put down
        // to a signal.
        process.start("/bin/sleep", {"60"});
        EXPECT_TRUE(process.waitForStarted());
    }
    // Ends a child the test left running and waits for it, so that none outlives its test.
    ~ChildProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    qint64 pid() const { return process.processId(); }
    // True when it ended by SIGTERM within the wait.
    bool endedByTerminate()
    {
        // QProcess reports death by a signal as a crash exit and, on Unix, puts the signal number
        // in the exit code. Checking both tells SIGTERM apart from a normal exit that happens to
        // have the same number.
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::CrashExit
               && process.exitCode() == SIGTERM;
    }
    // Waits 300 milliseconds first, to give a signal that was sent by mistake time to take effect.
    bool stillRunning() { return !process.waitForFinished(300) && process.state() == QProcess::Running; }
};

} // namespace

TEST(ASRServiceInstallerStop, EndsOnlyOurOwnServiceProgramNeverAnotherCopysOrAnotherProgramOrItself)
{
    TemporaryDataFolder data;
    const QString ours = data.supportFolder() + "/asr-service";
    ASSERT_TRUE(QDir().mkpath(ours));
    // Ends in the same two folder names as our own service folder, so comparing only the end of
    // the path would wrongly match it.
    const QString anotherCopy = data.supportFolder() + "/../another-install/vantu dictate/asr-service";
    FakePortListeners listeners;
    listeners.setCurrentUserId(getuid());
    ChildProcess service, byCommandLine, anotherCopysService, anotherProgram, otherPort, otherUser;
    // The program is named relative to its working folder, so the two have to be put together to
    // recognise it as ours.
    listeners.setProcess(service.pid(), ours, {ours + "/.venv/bin/python", "main.py"});
    // Here the working folder says nothing, and the full path in the command line is what
    // identifies the program.
    listeners.setProcess(byCommandLine.pid(), "/", {"/usr/bin/python3", ours + "/main.py"});
    listeners.setProcess(anotherCopysService.pid(), anotherCopy, {anotherCopy + "/.venv/bin/python", "main.py"});
    listeners.setProcess(anotherProgram.pid(), data.supportFolder(), {"/usr/bin/python3", "-m", "http.server", "8721"});
    // Looks just like our service but listens on port 8722, so only the port keeps it alive.
    listeners.setProcess(otherPort.pid(), ours, {"python3", "main.py"});
    // The test process itself is listed in our folder and as a holder of the socket below.
    // Signalling it would end the whole test run.
    listeners.setProcess(getpid(), ours, {"vantu-dictate"});
    listeners.addListener("127.0.0.1", 8721, getuid(), {getpid(), service.pid()});
    // The service appears under a second listener too, as a process does when it holds more than
    // one socket on the port.
    listeners.addListener("::", 8721, getuid(), {byCommandLine.pid(), service.pid()});
    listeners.addListener("127.0.0.1", 8721, getuid(), {anotherCopysService.pid(), anotherProgram.pid()});
    listeners.addListener("127.0.0.1", 8722, getuid(), {otherPort.pid()});
    // This listener is on the right port but belongs to another user id, which alone must rule it
    // out.
    listeners.addListener("0.0.0.0", 8721, getuid() + 1, {otherUser.pid()});

    Installer::stopRunningService();

    EXPECT_TRUE(service.endedByTerminate());
    EXPECT_TRUE(byCommandLine.endedByTerminate());
    EXPECT_TRUE(anotherCopysService.stillRunning()) << "another copy of the app's service is not ours to end";
    EXPECT_TRUE(anotherProgram.stillRunning()) << "another program on the port is not ours to end";
    EXPECT_TRUE(otherPort.stillRunning());
    EXPECT_TRUE(otherUser.stillRunning()) << "another user's listener is not ours to end";
}

TEST(ASRServiceInstallerStop, WithNothingListeningItOnlyWaits)
{
    TemporaryDataFolder data;
    FakePortListeners listeners;
    Installer::stopRunningService();
    // The lookup count shows that the port was really asked about, not that the call returned
    // before looking.
    EXPECT_GE(listeners.lookups(), 1);
}
