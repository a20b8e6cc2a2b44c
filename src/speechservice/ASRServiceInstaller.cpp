#include "speechservice/ASRServiceInstaller.h"

#include "platform/FileLocations.h"

#include <QDir>
#include <QFileInfo>

QString ASRServiceInstaller::engineName(ModelEngine engine)
{
    switch (engine) {
    case ModelEngine::parakeet:
        return QStringLiteral("parakeet");
    case ModelEngine::whisper:
        return QStringLiteral("whisper");
    }
    return {};
}

std::optional<QString> ASRServiceInstaller::supportDirectory()
{
    const auto base = platform::applicationSupportDirectory();
    if (!base)
        return std::nullopt;
    return *base + QStringLiteral("/vantu dictate");
}

bool ASRServiceInstaller::isModelDownloaded(ModelEngine engine)
{
    const auto support = supportDirectory();
    if (!support)
        return false;
    // A model counts only when the environment that runs it is installed too.
    if (!QFileInfo::exists(*support + QStringLiteral("/asr-service/.venv/bin/python")))
        return false;
    const QString hub = *support + QStringLiteral("/models/hub/");
    switch (engine) {
    case ModelEngine::parakeet:
        return hasSnapshotFile(hub + QStringLiteral("models--mlx-community--parakeet-tdt-0.6b-v3"),
                               QStringLiteral("model.safetensors"));
    case ModelEngine::whisper:
        return hasSnapshotFile(hub + QStringLiteral("models--Systran--faster-whisper-small"), QStringLiteral("model.bin"));
    }
    return false;
}

bool ASRServiceInstaller::hasSnapshotFile(const QString& cacheFolder, const QString& fileName)
{
    const QDir snapshots(cacheFolder + QStringLiteral("/snapshots"));
    // Revisions are folders or links to folders; a missing folder lists nothing.
    const QStringList revisions = snapshots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& revision : revisions) {
        // exists() follows links: the cache's snapshot files are links to its blobs.
        if (QFileInfo::exists(snapshots.filePath(revision + QLatin1Char('/') + fileName)))
            return true;
    }
    return false;
}
