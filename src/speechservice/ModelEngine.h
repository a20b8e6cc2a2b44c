#pragma once

#include <QString>

// The two models the local speech service runs.
enum class ModelEngine { parakeet, whisper };

// The model's name on the service's command lines, in its requests and in its answers.
inline QString modelEngineName(ModelEngine engine)
{
    switch (engine) {
    case ModelEngine::parakeet:
        return QStringLiteral("parakeet");
    case ModelEngine::whisper:
        return QStringLiteral("whisper");
    }
    return {};
}
