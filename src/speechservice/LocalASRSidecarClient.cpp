/*
 * Reaches the speech service over loopback HTTP and turns its replies into results. A
 * transcription goes straight to the request when a health poll succeeded shortly before, and
 * otherwise through launch, poll and post; the silent-clip calls take the longer way every time.
 * Disk work runs in the background, and control returns to the main queue before the shared
 * ServiceContactRecord is read or changed. Launching reports nothing back, so the polls after it
 * decide whether a request is sent.
 */
#include "speechservice/LocalASRSidecarClient.h"

#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/UploadWavWriter.h"
#include "settings/AppSettings.h"
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/ServiceHttpExchange.h"
#include "speechservice/ServiceContactRecord.h"
#include "speechservice/ServicePortOwnership.h"
#include "speechservice/ServiceToken.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

ServiceContactRecord& record() { return ServiceContactRecord::current(); }

// With no main queue installed the function is dropped, and a completion inside it never runs.
// Background work can finish after the queue is gone, so this has to be tolerated here.
void postToMain(std::function<void()> fn)
{
    if (platform::MainQueue* queue = platform::ServiceSlot<platform::MainQueue>::tryGet())
        queue->post(std::move(fn));
}

// 36 ASCII characters, used in clip names and as the multipart boundary; the later toLatin1()
// therefore loses nothing.
QString upperCaseUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void removeInBackground(const QString& path)
{
    platform::runInBackground([path] { QFile::remove(path); });
}

ASRResult parseTranscription(const ServiceHttpReply& reply)
{
    // A refused request was never sent, so the refusal has to be read before the status and body,
    // which hold no answer in that case.
    if (reply.refusal == ServiceRefusal::portTaken)
        return ASRError::portTaken;
    if (reply.refusal == ServiceRefusal::noToken)
        return ASRError::notSetUp;
    if (reply.transportError || reply.status != 200 || reply.body.isEmpty())
        return ASRError::requestFailed;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        return ASRError::requestFailed;
    const QJsonObject object = document.object();
    const QJsonValue text = object.value(QStringLiteral("text"));
    // An empty text is still a success, which matters for silent clips. For example
    // {"text":"","error":null} gives an empty string, because a null error is not a string, while
    // {"text":"hi","error":"x"} gives requestFailed.
    if (!text.isString())
        return ASRError::requestFailed;
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isString() && !error.toString().isEmpty())
        return ASRError::requestFailed; // even when a text came with it
    return text.toString();
}

ServiceWarmth parseWarmth(const ServiceHttpReply& reply)
{
    if (reply.transportError)
        return ServiceWarmth::unreachableService();
    if (reply.status != 200 || reply.body.isEmpty())
        return ServiceWarmth::unknownAnswer();
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        return ServiceWarmth::unknownAnswer();
    QMap<QString, bool> loaded;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not a boolean rejects the whole answer, so a caller never gets a
        // partial map. {"parakeet":true,"whisper":false} yields two entries; with "whisper":"no"
        // instead, the result is unknownAnswer.
        if (!it.value().isBool())
            return ServiceWarmth::unknownAnswer();
        loaded.insert(it.key(), it.value().toBool());
    }
    return ServiceWarmth::withEngines(std::move(loaded));
}

// In the child between fork and exec: only async-signal-safe calls.
void closeInheritedDescriptors()
{
#ifdef SYS_close_range
    // Closes everything from descriptor 3 up to the highest possible number in one call. A kernel
    // without the call returns an error, and the loop below does the work instead.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    // The cap keeps the loop short where the descriptor limit is set very high. With a limit of
    // 1024 it tries 3 to 1023; closing a number that is not open merely fails and does no harm.
    const long limit = std::min<long>(::sysconf(_SC_OPEN_MAX), 65536);
    for (int fd = 3; fd < limit; ++fd)
        ::close(fd);
}

bool succeeded(const ASRResult& result) { return std::holds_alternative<QString>(result); }

// Failures no relaunch can mend: the port is someone else's, or the folder has no secret.
bool isFinal(const ASRResult& result)
{
    // Null when the result holds a text, so a success is not final in this sense; callers test for
    // success separately.
    const ASRError* error = std::get_if<ASRError>(&result);
    return error && (*error == ASRError::portTaken || *error == ASRError::notSetUp);
}

} // namespace

QUrl LocalASRSidecarClient::baseURL()
{
    // The numeric address needs no name lookup and cannot turn into the IPv6 loopback address, as
    // "localhost" might.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(speechServicePort);
    return url;
}

std::optional<double> LocalASRSidecarClient::lastConfirmedAliveAt() { return record().confirmedAliveAt; }

bool LocalASRSidecarClient::servicePortTakenByAnother() { return record().portTakenByAnother; }

void LocalASRSidecarClient::notePort(const ServiceHttpReply& reply)
{
    // Assigned in both directions: a portTaken refusal sets the flag, and the next reply without
    // one clears it, even if that reply failed for another reason.
    record().portTakenByAnother = reply.refusal == ServiceRefusal::portTaken;
}

QUrl LocalASRSidecarClient::transcribeURL(ModelEngine engine, const std::optional<QString>& language)
{
    QUrl url = baseURL();
    url.setPath(QStringLiteral("/transcribe"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("engine"), modelEngineName(engine));
    // whisper with "de" gives /transcribe?engine=whisper&language=de; with no language or an empty
    // one the query ends after the engine.
    if (language && !language->isEmpty())
        query.addQueryItem(QStringLiteral("language"), *language);
    url.setQuery(query);
    return url;
}

QByteArray LocalASRSidecarClient::multipartBody(const QByteArray& fileBytes, const QByteArray& boundary)
{
    QByteArray body;
    // With a 36-character boundary the text around the file comes to 178 bytes, so 512 spare bytes
    // let all the appends run without another allocation.
    body.reserve(fileBytes.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += fileBytes;
    // The line break before the closing delimiter belongs to the delimiter, not to the file, so
    // the WAV bytes arrive unchanged. The two dashes at the end mark the last part.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

void LocalASRSidecarClient::launchIfPossible(const QString& directory)
{
    // Looking for the folder and for uv touches the disk, and so may starting a process: off
    // the main thread. Nothing waits for it; the polls that follow tell whether it came up.
    platform::runInBackground([directory] {
        if (directory.isEmpty() || !QFileInfo::exists(directory))
            return;
        // Only onto a free port: while someone else holds it, or our service already does, a new
        // copy could only fail to bind. Nor without the secret, which the service needs to start.
        const platform::PortListeners* listeners = platform::ServiceSlot<platform::PortListeners>::tryGet();
        // Without a listener lookup nobody can tell whether the port is free, so that case
        // launches nothing either.
        if (!listeners
            || ServicePortOwnership::holder(*listeners, speechServicePort, directory) != ServicePortHolder::nobody)
            return;
        if (!ServiceToken::read(directory))
            return;
        const std::optional<QString> uv = ASRServiceInstaller::findUV();
        if (!uv)
            return;
        QProcess process;
        process.setProgram(*uv);
        // main.py is a relative name and is found through the working directory set on the next
        // line.
        process.setArguments({QStringLiteral("run"), QStringLiteral("python"), QStringLiteral("main.py")});
        process.setWorkingDirectory(directory);
        process.setProcessEnvironment(ASRServiceInstaller::environment(*uv));
        // The child modifier below spares descriptors 0 to 2, so these three are pointed at the
        // null device to cut the service off from the app's own streams.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Nothing of the app's goes with it (its X and sound server connections, sockets,
        // the pipes of whatever started the app): only the three standard streams.
        process.setChildProcessModifier([] { closeInheritedDescriptors(); });
        // Detached: the service outlives the app, and a launch error shows only as failed polls.
        process.startDetached();
    });
}

void LocalASRSidecarClient::healthCheck(const QString& directory, std::function<void(Health)> completion)
{
    QUrl url = baseURL();
    url.setPath(QStringLiteral("/health"));
    ServiceHttpExchange::send(QNetworkRequest(url), std::nullopt, healthCheckTimeout, directory,
                              [completion = std::move(completion)](const ServiceHttpReply& reply) {
                                  // Noted before the completion runs, so a caller that asks
                                  // servicePortTakenByAnother() from there already gets this
                                  // reply's finding.
                                  notePort(reply);
                                  // Refusals are sorted out first because they end the polling. Of
                                  // the rest only a 200 counts as up; a 503, for instance, is down
                                  // and gets polled again.
                                  if (reply.refusal == ServiceRefusal::portTaken)
                                      completion(Health::portTaken);
                                  else if (reply.refusal == ServiceRefusal::noToken)
                                      completion(Health::noToken);
                                  else
                                      completion(!reply.transportError && reply.status == 200 ? Health::up : Health::down);
                              });
}

void LocalASRSidecarClient::pollUntilUp(const QString& directory, int attempts, std::function<void(Health)> completion)
{
    // The count is of retries after the first check: 4 attempts mean up to 5 checks with 4 pauses
    // of one second, so at 1.5 seconds per timed-out check about 11.5 seconds in all. When the
    // retries are used up, the last finding, down, is delivered. The completion moves from check
    // to check, so just one pending step holds it.
    healthCheck(directory, [directory, attempts, completion = std::move(completion)](Health health) mutable {
        // A port held by someone else or a missing secret will not change within a poll: the
        // verdict goes out at once, long before the session would give up waiting.
        if (health != Health::down || attempts <= 0) {
            completion(health);
            return;
        }
        // A timer rather than a sleep, so the main thread stays free between checks.
        platform::mainQueue().after(pollInterval, [directory, attempts, completion = std::move(completion)]() mutable {
            pollUntilUp(directory, attempts - 1, std::move(completion));
        });
    });
}

std::optional<QString> LocalASRSidecarClient::makeSilentWAV()
{
    const std::optional<QString> folder = platform::privateTemporaryDirectory();
    platform::UploadWavWriterFactory* factory = platform::ServiceSlot<platform::UploadWavWriterFactory>::tryGet();
    if (!folder || !factory)
        return std::nullopt;
    // A name of its own for each clip keeps overlapping warm-ups and verifications from
    // overwriting or deleting each other's file. The caller takes over the file and has to remove
    // it.
    const QString path = *folder + QStringLiteral("/vantu-dictate-warmup-") + upperCaseUuid() + QStringLiteral(".wav");
    QString error;
    std::unique_ptr<platform::UploadWavWriter> writer = factory->openForWriting(path, error);
    if (!writer)
        return std::nullopt;
    const std::vector<int16_t> silence(silentClipFrames, 0);
    const bool written = writer->appendSamples(silence.data(), int(silence.size()));
    writer->close();
    // The caller gets no path in this case and could not clean up, so the partial file is removed
    // here, after the writer has closed it.
    if (!written) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

void LocalASRSidecarClient::post(const QString& directory, const QString& fileURL, ModelEngine engine,
                                 const std::optional<QString>& language, double timeout,
                                 std::function<void(const ASRResult&)> completion)
{
    const QUrl url = transcribeURL(engine, language);
    if (!url.isValid()) {
        completion(ASRError::requestFailed);
        return;
    }
    // The whole recording is read into memory here, away from the main thread. The file must stay
    // in place until then, so callers that delete it wait for the completion.
    platform::runInBackground([directory, fileURL, url, timeout, completion = std::move(completion)]() mutable {
        QFile file(fileURL);
        if (!file.open(QIODevice::ReadOnly)) {
            postToMain([completion = std::move(completion)] { completion(ASRError::requestFailed); });
            return;
        }
        // The same boundary has to appear in the body and in the Content-Type header, or the
        // service cannot find the parts.
        const QByteArray boundary = upperCaseUuid().toLatin1();
        QByteArray body = multipartBody(file.readAll(), boundary);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);
        // Back to the main thread before sending, because the exchange keeps its count of running
        // requests in a variable that only that thread may touch.
        postToMain([directory, request = std::move(request), body = std::move(body), timeout,
                    completion = std::move(completion)]() mutable {
            ServiceHttpExchange::send(std::move(request), std::move(body), timeout, directory,
                                      [completion = std::move(completion)](const ServiceHttpReply& reply) {
                                          notePort(reply);
                                          completion(parseTranscription(reply));
                                      });
        });
    });
}

void LocalASRSidecarClient::sendAfterConfirmedAlive(const QString& fileURL, ModelEngine engine,
                                                    const std::optional<QString>& language,
                                                    std::function<void(const ASRResult&)> completion)
{
    // Read once, so that launch, polls and request all concern the same folder even if the setting
    // changes while polling.
    const QString directory = AppSettings::asrServiceDirectory();
    launchIfPossible(directory);
    pollUntilUp(directory, transcriptionPollAttempts,
                [directory, fileURL, engine, language, completion = std::move(completion)](Health health) mutable {
                    switch (health) {
                    case Health::up:
                        // The time of the successful poll, not of the finished transcription. If
                        // the request then takes 50 seconds, 10 seconds of the 60-second window
                        // are left when its result arrives.
                        record().confirmedAliveAt = platform::mainQueue().now();
                        post(directory, fileURL, engine, language, requestTimeout, std::move(completion));
                        return;
                    case Health::portTaken:
                        completion(ASRError::portTaken);
                        return;
                    case Health::noToken:
                        completion(ASRError::notSetUp);
                        return;
                    case Health::down:
                        completion(ASRError::serviceUnavailable);
                        return;
                    }
                });
}

void LocalASRSidecarClient::transcribe(const QString& fileURL, ModelEngine engine, const std::optional<QString>& language,
                                       std::function<void(const ASRResult&)> completion)
{
    const std::optional<double> confirmedAliveAt = record().confirmedAliveAt;
    // Confirmed at 100, a call at 159 takes the quick path; at 160 the difference is 60, no longer
    // below the window, and the service is polled first. A quick-path success does not renew the
    // time, so steady use still polls now and then.
    const bool recentlyAlive = confirmedAliveAt && platform::mainQueue().now() - *confirmedAliveAt < quickPathWindow;
    if (!recentlyAlive) {
        sendAfterConfirmedAlive(fileURL, engine, language, std::move(completion));
        return;
    }
    // Quick path: straight to the request; on failure one relaunch-and-retry, whose outcome stands.
    post(AppSettings::asrServiceDirectory(), fileURL, engine, language, requestTimeout,
         [fileURL, engine, language, completion = std::move(completion)](const ASRResult& result) mutable {
             if (succeeded(result) || isFinal(result)) {
                 completion(result);
                 return;
             }
             // Forgotten before the retry, so other transcriptions started meanwhile do not take
             // the quick path on outdated knowledge. The retry sets the time anew if its poll
             // succeeds. It has no retry of its own, which limits a recording to two requests.
             record().confirmedAliveAt.reset();
             sendAfterConfirmedAlive(fileURL, engine, language, std::move(completion));
         });
}

void LocalASRSidecarClient::transcribeSilentClip(const QString& directory, bool requireDirectory, int attempts,
                                                 bool confirmsAlive, ModelEngine engine,
                                                 const std::optional<QString>& language, double timeout,
                                                 std::function<void(bool)> completion)
{
    // The clip is written and the folder looked for off the main thread.
    platform::runInBackground([=, completion = std::move(completion)]() mutable {
        const bool folderMissing = requireDirectory && (directory.isEmpty() || !QFileInfo::exists(directory));
        // No clip means either a missing required folder or a failed write; both end in the same
        // false, before anything is launched.
        const std::optional<QString> clip = folderMissing ? std::nullopt : makeSilentWAV();
        postToMain([=, completion = std::move(completion)]() mutable {
            if (!clip) {
                completion(false);
                return;
            }
            launchIfPossible(directory);
            pollUntilUp(directory, attempts, [=, completion = std::move(completion)](Health health) mutable {
                if (health != Health::up) {
                    // From here on the clip exists and each way out has to remove it: this one
                    // when the service did not come up, the one below once the request has ended.
                    removeInBackground(*clip);
                    completion(false);
                    return;
                }
                // A verification leaves the time alone: it may concern a folder other than the
                // configured one, and must not open the quick path for ordinary transcriptions.
                if (confirmsAlive)
                    record().confirmedAliveAt = platform::mainQueue().now();
                post(directory, *clip, engine, language, timeout,
                     [clip, completion = std::move(completion)](const ASRResult& result) {
                         // Not earlier, since post() reads the clip in the background after it has
                         // returned.
                         removeInBackground(*clip);
                         completion(succeeded(result));
                     });
            });
        });
    });
}

void LocalASRSidecarClient::warmUpModel(ModelEngine engine, const std::optional<QString>& language,
                                        std::function<void(bool)> completion)
{
    // Passing true for confirmsAlive lets a dictation that follows within the window go straight
    // to the request.
    transcribeSilentClip(AppSettings::asrServiceDirectory(), false, warmUpPollAttempts, true, engine, language,
                         requestTimeout, std::move(completion));
}

void LocalASRSidecarClient::verifyCandidate(const QString& directory, ModelEngine engine,
                                            const std::optional<QString>& language, std::function<void(bool)> completion)
{
    // 600 retries mean at least ten minutes of pauses before giving up on the launch, and the
    // request then has ten minutes of its own.
    transcribeSilentClip(directory, true, verificationPollAttempts, false, engine, language, verificationRequestTimeout,
                         std::move(completion));
}

void LocalASRSidecarClient::warmth(std::function<void(const ServiceWarmth&)> completion)
{
    QUrl url = baseURL();
    url.setPath(QStringLiteral("/ready"));
    // A single request with no launch and no retry. A good answer does not set confirmedAliveAt,
    // so asking for warmth never opens the quick path.
    ServiceHttpExchange::send(QNetworkRequest(url), std::nullopt, readyTimeout, AppSettings::asrServiceDirectory(),
                              [completion = std::move(completion)](const ServiceHttpReply& reply) {
                                  notePort(reply);
                                  completion(parseWarmth(reply));
                              });
}
