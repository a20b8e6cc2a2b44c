#include "speechservice/LocalModelStore.h"

#include "platform/FileLocations.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

std::optional<QString> LocalModelStore::serviceDirectory()
{
    const auto support = platform::supportDirectory();
    if (!support)
        return std::nullopt;
    return *support + QStringLiteral("/asr-service");
}

std::optional<QString> LocalModelStore::modelDirectory()
{
    const auto support = platform::supportDirectory();
    if (!support)
        return std::nullopt;
    return *support + QStringLiteral("/models");
}

bool LocalModelStore::isModelDownloaded(ModelEngine engine)
{
    const auto support = platform::supportDirectory();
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

bool LocalModelStore::bothModelsDownloaded()
{
    return isModelDownloaded(ModelEngine::parakeet) && isModelDownloaded(ModelEngine::whisper);
}

bool LocalModelStore::hasSnapshotFile(const QString& cacheFolder, const QString& fileName)
{
    const QDir snapshots(cacheFolder + QStringLiteral("/snapshots"));
    // Revisions are folders or links to folders; a missing folder lists nothing.
    const QStringList revisions =
        snapshots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& revision : revisions) {
        // exists() follows links: the cache's snapshot files are links to its blobs.
        if (QFileInfo::exists(snapshots.filePath(revision + QLatin1Char('/') + fileName)))
            return true;
    }
    return false;
}

qint64 LocalModelStore::downloadedModelsByteSize()
{
    const auto modelFolder = modelDirectory();
    if (!modelFolder || !QFileInfo(*modelFolder).isDir())
        return 0;
    qint64 total = 0;
    // Without FollowSymlinks the walk does not enter linked folders; linked files (the
    // snapshots' entries) are skipped below, so each blob counts once.
    QDirIterator walk(*modelFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        total += info.size();
    }
    return total;
}
