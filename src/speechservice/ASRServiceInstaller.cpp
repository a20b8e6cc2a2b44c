#include "speechservice/ASRServiceInstaller.h"

#include "platform/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The resources live in a static library: their registration is only linked in when something
// refers to it. Q_INIT_RESOURCE must be used outside any namespace.
static void registerServiceResources()
{
    Q_INIT_RESOURCE(speechservice);
}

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

} // namespace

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
