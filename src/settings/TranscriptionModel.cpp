/*
 * Maps each speech model to the text stored in the settings and to a long and a short label.
 * Reading back goes through allCases and rawValue, so there is no second table to keep in step.
 */
#include "settings/TranscriptionModel.h"

#include <ostream>

const QList<TranscriptionModel>& TranscriptionModel::allCases()
{
    static const QList<TranscriptionModel> cases{appleOnDevice, parakeetLocal, whisperLocal};
    return cases;
}

std::optional<TranscriptionModel> TranscriptionModel::fromRawValue(const QString& rawValue)
{
    // The comparison is exact and case-sensitive; a model left out of allCases could be stored but
    // not read back.
    for (TranscriptionModel model : allCases()) {
        if (model.rawValue() == rawValue)
            return model;
    }
    return std::nullopt;
}

// These strings are already in users' settings: renaming one would make stored values unknown to
// fromRawValue.
QString TranscriptionModel::rawValue() const
{
    switch (value_) {
    case appleOnDevice:
        return QStringLiteral("appleOnDevice");
    case parakeetLocal:
        return QStringLiteral("parakeetLocal");
    case whisperLocal:
        return QStringLiteral("whisperLocal");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString TranscriptionModel::displayName() const
{
    switch (value_) {
    case appleOnDevice:
        return QStringLiteral("Built-in (PocketSphinx)");
    case parakeetLocal:
        return QStringLiteral("Parakeet (local, NVIDIA/MLX)");
    case whisperLocal:
        return QStringLiteral("Whisper (local, broadest language support)");
    }
    return {};
}

QString TranscriptionModel::shortName() const
{
    switch (value_) {
    case appleOnDevice:
        return QStringLiteral("Built-in (PocketSphinx)");
    case parakeetLocal:
        return QStringLiteral("Parakeet");
    case whisperLocal:
        return QStringLiteral("Whisper");
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, TranscriptionModel model) { return out << model.rawValue().toStdString(); }
