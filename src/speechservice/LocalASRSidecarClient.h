#pragma once

#include "speechservice/ASRError.h"
#include "speechservice/ModelEngine.h"
#include "speechservice/ServiceHttpExchange.h"
#include "speechservice/ServicePort.h"
#include "speechservice/ServiceWarmth.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The application's only door to the local speech service: starts it when it does not answer,
// asks whether it is up and which models it holds, warms a model with a silent clip, sends
// recordings for transcription and tries a freshly installed service. It never keeps a handle
// on the service process and never stops it; liveness is judged by the answers alone. It talks
// only to our own service program on the port, with the install's secret, and starts a copy
// only onto a free port: a port held by someone else is a failure of its own, said at once.
// Type-level operations over the process's ServiceContactRecord. Call from the main thread;
// every completion runs there.
class LocalASRSidecarClient {
public:
    LocalASRSidecarClient() = delete;

    static constexpr double healthCheckTimeout = 1.5;
    static constexpr double readyTimeout = 1.5;
    static constexpr double pollInterval = 1.0;
    static constexpr int transcriptionPollAttempts = 20;
    static constexpr int warmUpPollAttempts = 4;
    static constexpr int verificationPollAttempts = 600;
    static constexpr double requestTimeout = 60.0;
    static constexpr double verificationRequestTimeout = 600.0;
    static constexpr double quickPathWindow = 60.0;
    static constexpr int silentClipFrames = 4800;

    // Plain HTTP to 127.0.0.1 on the service port.
    static QUrl baseURL();

    // Sends the WAV file at `fileURL` for transcription with `engine` and an optional language
    // code. Starts the service when it is not known to be alive.
    static void transcribe(const QString& fileURL, ModelEngine engine, const std::optional<QString>& language,
                           std::function<void(const ASRResult&)> completion);
    // Starts the service if needed and has it transcribe a silent clip with `engine`, which
    // loads the model. True when the clip was transcribed.
    static void warmUpModel(ModelEngine engine, const std::optional<QString>& language,
                            std::function<void(bool)> completion);
    // Which models the running service holds. Does not start the service.
    static void warmth(std::function<void(const ServiceWarmth&)> completion);
    // Starts the service in `directory` (not the configured one) and has it transcribe a silent
    // clip, allowing for a first model load with a download. True when that worked.
    static void verifyCandidate(const QString& directory, ModelEngine engine, const std::optional<QString>& language,
                                std::function<void(bool)> completion);

    // The /transcribe address for an engine and an optional language; an empty code adds none.
    static QUrl transcribeURL(ModelEngine engine, const std::optional<QString>& language);
    // The multipart form body carrying `fileBytes` as the field "file".
    static QByteArray multipartBody(const QByteArray& fileBytes, const QByteArray& boundary);
    // Main-queue time of the last health poll that succeeded before a transcription or warm-up.
    static std::optional<double> lastConfirmedAliveAt();
    // Whether the last look at the service's port found it held by another user's or another
    // program's listener. While it is, the service is not started. Main thread.
    static bool servicePortTakenByAnother();

private:
    // What a health check found.
    enum class Health { up, down, portTaken, noToken };

    static void launchIfPossible(const QString& directory);
    static void healthCheck(const QString& directory, std::function<void(Health)> completion);
    // Polls until the service is up, attempts run out, or the port or the secret says no poll
    // can ever succeed; delivers the last finding.
    static void pollUntilUp(const QString& directory, int attempts, std::function<void(Health)> completion);
    static void notePort(const ServiceHttpReply& reply);
    static std::optional<QString> makeSilentWAV();
    static void post(const QString& directory, const QString& fileURL, ModelEngine engine,
                     const std::optional<QString>& language, double timeout,
                     std::function<void(const ASRResult&)> completion);
    static void sendAfterConfirmedAlive(const QString& fileURL, ModelEngine engine, const std::optional<QString>& language,
                                        std::function<void(const ASRResult&)> completion);
    // The warm-up and the verification: a silent clip through launch, poll and post.
    static void transcribeSilentClip(const QString& directory, bool requireDirectory, int attempts, bool confirmsAlive,
                                     ModelEngine engine, const std::optional<QString>& language, double timeout,
                                     std::function<void(bool)> completion);
};
