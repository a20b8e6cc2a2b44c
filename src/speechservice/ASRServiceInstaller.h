#pragma once

#include "speechservice/ModelEngine.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// Puts the local speech service on disk and keeps it there: the service folder with the
// three service files and their version marker, the service's Python environment (through
// `uv`) and the model cache. Everything it knows lives in the file system; it has no
// instances and no state. What is on disk is asked of LocalModelStore.
class ASRServiceInstaller {
public:
    ASRServiceInstaller() = delete;

    // The two local models, by their familiar name here.
    using ModelEngine = ::ModelEngine;

    struct InstallOutcome {
        QString directory;       // the service folder
        bool didRewrite = false; // this call wrote the service files
    };

    // Why preparing the service failed; the coordinator turns each case into its own line.
    struct InstallError {
        enum class Kind { writeFailed, noSupportDirectory, uvNotFound };
        Kind kind;
        QString reason; // writeFailed only: a human-readable description

        static InstallError writeFailed(QString reason) { return {Kind::writeFailed, std::move(reason)}; }
        static InstallError noSupportDirectory() { return {Kind::noSupportDirectory, {}}; }
        static InstallError uvNotFound() { return {Kind::uvNotFound, {}}; }
        bool operator==(const InstallError&) const = default;
    };

    using InstallResult = std::variant<InstallOutcome, InstallError>;

    // The version of the three service texts below, written into the service folder's marker;
    // raised whenever one of them changes.
    static constexpr int currentServiceFilesVersion = 8;

    // The service program, its project file and the model download script, carried in the
    // executable and written unchanged into the service folder.
    static QByteArray mainPySource();
    static QByteArray pyprojectSource();
    static QByteArray downloadPySource();

    // Creates the service and model folders and writes the service files when they are
    // missing or outdated, with the install's secret (kept when one is there already).
    // Synchronous, on the caller's thread.
    static InstallResult ensureInstalled();

    // ensureInstalled() in the background, then, when it rewrote the files, stops a service
    // still running the old ones. The completion runs on the main thread.
    static void ensureUpToDateAtLaunch(std::function<void()> completion);

    // Prepares the service folder (a failure there counts as noSupportDirectory) and runs
    // `uv sync` in it, all in the background. The completion runs on the main thread with no
    // error on success.
    static void installDependencies(std::function<void(std::optional<InstallError>)> completion);

    // Runs the download script for one model, up to `attempts` times (at least once) with
    // 3-second pauses after each failed run. The completion runs on the main thread with true
    // when the model is on disk afterwards.
    static void downloadModel(ModelEngine engine, int attempts, std::function<void(bool)> completion);

    // Sends SIGTERM to our service program (run from the service folder) where it listens on
    // the service port, then waits 0.5 seconds. Blocks the calling thread: call it from a
    // worker thread.
    static void stopRunningService();

    // The path of an executable `uv`: the one beside this program, then the usual install
    // places in uvCandidates' order. PATH is not searched.
    static std::optional<QString> findUV();
    // The places findUV() tries, in order, for a program in applicationFolder and a home folder.
    static QStringList uvCandidates(const QString& applicationFolder, const QString& home);

    // The environment of a `uv` run: this process's, with PATH replaced by the folder of `uv`
    // and the system folders, and HF_HOME set to the model folder.
    static QProcessEnvironment environment(const QString& uvPath);

private:
    static std::optional<QString> versionMarker();
    static bool serviceFilesAreCurrent(const QString& serviceFolder);
    static void runDownloadAttempt(ModelEngine engine, QString uv, QString serviceFolder, int attemptsLeft,
                                   std::function<void(bool)> completion);
};
