/*
 * Joins the steps of a service reset to the installer, the model store, the service client, the
 * settings and the readiness record. Each step is a lambda that captures nothing from this
 * function, so the returned struct does not depend on its locals. Steps that would block run in
 * the background and post their outcome through the main queue, so their completions run on the
 * main thread. The remaining steps pass straight through to the call they name, on the caller's
 * thread.
 */
#include "speechservice/LiveASRResetServices.h"

#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/LocalModelStore.h"
#include "transcription/TranscriptionReadiness.h"

ASRResetServices liveASRResetServices()
{
    ASRResetServices s;
    // File writes and the stop's pause stay off the main thread.
    s.prepareServiceFiles = [](std::function<void(ASRServiceInstaller::InstallResult)> completion) {
        platform::runInBackground([completion = std::move(completion)] {
            ASRServiceInstaller::InstallResult result = ASRServiceInstaller::ensureInstalled();
            // The result goes along by value, since the worker's own copy is gone by the time the
            // main queue gets to this.
            platform::mainQueue().post([completion, result] { completion(result); });
        });
    };
    s.stopRunningService = [](std::function<void()> completion) {
        platform::runInBackground([completion = std::move(completion)] {
            ASRServiceInstaller::stopRunningService();
            platform::mainQueue().post(completion);
        });
    };
    s.installDependencies = [](auto completion) { ASRServiceInstaller::installDependencies(std::move(completion)); };
    s.downloadModel = [](ASRServiceInstaller::ModelEngine engine, int attempts, std::function<void(bool)> completion) {
        ASRServiceInstaller::downloadModel(engine, attempts, std::move(completion));
    };
    s.measureDownloadedBytes = [](std::function<void(qint64)> completion) {
        platform::runInBackground([completion = std::move(completion)] {
            const qint64 bytes = LocalModelStore::downloadedModelsByteSize();
            platform::mainQueue().post([completion, bytes] { completion(bytes); });
        });
    };
    s.verifyCandidate = [](const QString& directory, ModelEngine engine, std::function<void(bool)> completion) {
        // Without a language the request carries only the engine. The folder tried is the one
        // handed in, which need not be the configured one.
        LocalASRSidecarClient::verifyCandidate(directory, engine, std::nullopt, std::move(completion));
    };
    s.serviceDirectory = [] { return AppSettings::asrServiceDirectory(); };
    s.storeServiceDirectory = [](const QString& directory) {
        platform::userDefaults().setObject(AppSettings::Keys::asrServiceDirectory, directory);
    };
    s.adoptBestAvailableModel = [] { AppSettings::adoptBestAvailableModel(); };
    s.beginWarmingIfNeeded = [] { TranscriptionReadiness::shared().beginWarmingIfNeeded(); };
    return s;
}
