#pragma once

#include "speechservice/ASRServiceInstaller.h"

#include <QString>

#include <functional>
#include <optional>

// What the setup and reset coordinator drives: the installer, the service client's check of a
// freshly installed model, the stored service folder, the model choice and the warm-up. Every
// answer comes back on the main thread; file and process work happens elsewhere. The
// application wires the real services (liveASRResetServices); tests wire doubles. Every member
// must be set.
struct ASRResetServices {
    using InstallError = ASRServiceInstaller::InstallError;
    using ModelEngine = ASRServiceInstaller::ModelEngine;

    // Writes the service files when needed (ASRServiceInstaller::ensureInstalled).
    std::function<void(std::function<void(ASRServiceInstaller::InstallResult)>)> prepareServiceFiles;
    // Ends a service process that still runs the previous files, then answers.
    std::function<void(std::function<void()>)> stopRunningService;
    // `uv sync`: no error on success.
    std::function<void(std::function<void(std::optional<InstallError>)>)> installDependencies;
    // The download script with its attempts: true when the model is on disk afterwards.
    std::function<void(ModelEngine, int attempts, std::function<void(bool)>)> downloadModel;
    // Bytes of model data on disk so far.
    std::function<void(std::function<void(qint64)>)> measureDownloadedBytes;
    // Starts the service from `directory` if needed and has it transcribe with `engine`: true
    // when that worked.
    std::function<void(const QString& directory, ModelEngine engine, std::function<void(bool)>)> verifyCandidate;

    // The stored service folder, and storing it.
    std::function<QString()> serviceDirectory;
    std::function<void(const QString&)> storeServiceDirectory;
    // Switches to the best model usable now; starts warming the selected model if it needs it.
    std::function<void()> adoptBestAvailableModel;
    std::function<void()> beginWarmingIfNeeded;
};
