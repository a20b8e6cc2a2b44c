/*
 * Redirects one environment variable to a temporary directory and creates empty files at the paths
 * where installed models are looked for. The install methods build their paths on supportFolder()
 * and leave the work to touch(), so they can be called in any order and repeated.
 */
#include "support/TemporaryDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {
const char* const kParakeetCache = "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3";
const char* const kWhisperCache = "/models/hub/models--Systran--faster-whisper-small";
} // namespace

// Whether the variable was set is noted separately, because qgetenv() returns empty bytes both for
// an unset variable and for an empty one.
TemporaryDataFolder::TemporaryDataFolder() : hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    previous_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
}

TemporaryDataFolder::~TemporaryDataFolder()
{
    if (hadPrevious_)
        qputenv("XDG_DATA_HOME", previous_);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TemporaryDataFolder::supportFolder() const { return dir_.path() + "/vantu dictate"; }

void TemporaryDataFolder::touch(const QString& filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QFile file(filePath);
    // Opening for writing creates the file, and empties one that is already there.
    file.open(QIODevice::WriteOnly);
}

void TemporaryDataFolder::installServiceEnvironment() { touch(supportFolder() + "/asr-service/.venv/bin/python"); }

void TemporaryDataFolder::installParakeetWeights(const QString& revision)
{
    touch(supportFolder() + kParakeetCache + "/snapshots/" + revision + "/model.safetensors");
}

// With the default revision the file ends in "/snapshots/9f8e7d/model.bin". A second call with
// another revision adds a snapshot beside the first.
void TemporaryDataFolder::installWhisperWeights(const QString& revision)
{
    touch(supportFolder() + kWhisperCache + "/snapshots/" + revision + "/model.bin");
}

void TemporaryDataFolder::installBothModels()
{
    installServiceEnvironment();
    installParakeetWeights();
    installWhisperWeights();
}

// Removes the model's whole cache folder with every snapshot in it, not just one revision; the
// other model and the environment stay.
void TemporaryDataFolder::removeWhisperWeights() { QDir(supportFolder() + kWhisperCache).removeRecursively(); }
