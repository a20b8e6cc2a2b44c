#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Puts the local speech service on disk and answers what is installed. Everything it knows
// lives in the file system; it has no instances and no state.
class ASRServiceInstaller {
public:
    ASRServiceInstaller() = delete;

    // The two local models.
    enum class ModelEngine { parakeet, whisper };
    // The model's name on command lines and in requests: "parakeet" or "whisper".
    static QString engineName(ModelEngine engine);

    // The version of the three service texts below, written into the service folder's marker;
    // raised whenever one of them changes.
    static constexpr int currentServiceFilesVersion = 7;

    // The service program, its project file and the model download script, carried in the
    // executable and written unchanged into the service folder.
    static QByteArray mainPySource();
    static QByteArray pyprojectSource();
    static QByteArray downloadPySource();

    // The application's support folder (the data folder + "vantu dictate"); none when the
    // platform gives no data folder. Does not create it.
    static std::optional<QString> supportDirectory();

    // True when the service's Python environment exists and the model's weights are in the
    // model cache. Reads the file system only.
    static bool isModelDownloaded(ModelEngine engine);

private:
    static bool hasSnapshotFile(const QString& cacheFolder, const QString& fileName);
};
