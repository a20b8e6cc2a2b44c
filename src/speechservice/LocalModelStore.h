#pragma once

#include "speechservice/ModelEngine.h"

#include <QString>

#include <optional>

// What of the local speech service lies on disk: the service folder, the model cache below the
// support folder, and whether a model's weights are there. Reads the file system only; the
// installer puts things there, everyone else asks here.
class LocalModelStore {
public:
    LocalModelStore() = delete;

    // The service folder (support folder + "asr-service"); none without a support folder.
    static std::optional<QString> serviceDirectory();
    // The model cache (support folder + "models"), the service's HF_HOME; none without a
    // support folder.
    static std::optional<QString> modelDirectory();

    // True when the service's Python environment exists and the model's weights are in the
    // model cache.
    static bool isModelDownloaded(ModelEngine engine);
    // Both local models, which a local model needs before dictations use it.
    static bool bothModelsDownloaded();

    // Bytes of all regular files below the model folder (links not followed, so each weight
    // file counts once); 0 when there is none.
    static qint64 downloadedModelsByteSize();

private:
    static bool hasSnapshotFile(const QString& cacheFolder, const QString& fileName);
};
