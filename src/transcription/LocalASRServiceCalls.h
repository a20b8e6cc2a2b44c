#pragma once

#include "speechservice/ASRError.h"
#include "speechservice/ModelEngine.h"
#include "speechservice/ServiceWarmth.h"

#include <QString>

#include <functional>
#include <optional>

// What the local HTTP engine and the readiness record ask of the speech service client, as a
// struct of actions so their tests answer in its place.
struct LocalASRServiceCalls {
    using TranscriptionCompletion = std::function<void(const ASRResult&)>;

    std::function<void(const QString& fileURL, ModelEngine engine, const std::optional<QString>& language,
                       TranscriptionCompletion completion)>
        transcribe;
    std::function<void(ModelEngine engine, const std::optional<QString>& language, std::function<void(bool)> completion)>
        warmUpModel;
    std::function<void(std::function<void(const ServiceWarmth&)> completion)> warmth;

    // The real client.
    static LocalASRServiceCalls live();
};
