// The speech service client against a fake peer on the service's port: the answers the real
// service never gives (HTML, error replies, a trickle, nobody at all, another user's listener)
// and the request it sends, byte for byte.
#include "speechservice/LocalASRSidecarClient.h"

#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "platform/linux/network/ProcNetPortListeners.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"
#include "settings/AppSettings.h"
#include "speechservice/ServiceHttpExchange.h"
#include "speechservice/ServiceToken.h"
#include "speechservice/ServiceContactRecord.h"

#include "doubles/FakePortListeners.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/FakeServicePeer.h"
#include "support/Port8721Lock.h"
#include "support/ServiceClientDriving.h"
#include "support/WavReading.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Answer = FakeServicePeer::Answer;

// Each test talks to the client through transcribe(), warmUp() or warmth(), which start a call and
// drive the virtual queue until its answer is in. The peer is not started here: a test that calls
// neither startPeer() nor a fake port table meets a port where nothing listens. The constructor
// installs process-wide pointers to members and changes the working folder; the destructor undoes
// both while the members still exist.
class LocalASRSidecarClientTest : public ::testing::Test {
protected:
    LocalASRSidecarClientTest()
    {
        platform::installPortListeners(&listeners);
        platform::installUploadWavWriterFactory(&wavWriters);
        // The fake peer answers from this process, which stands for our service program by
        // running in the service folder; the folder holds the install's secret. No uv is found
        // (unless a test makes one), so nothing is ever launched.
        service = scratch.path() + "/asr-service";
        EXPECT_TRUE(QDir().mkpath(service));
        writeToken(service, token);
        previousFolder = QDir::currentPath();
        QDir::setCurrent(service);
        defaults.setObject(AppSettings::Keys::asrServiceDirectory, service);
        recording = scratch.path() + "/recording.wav";
        QFile file(recording);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // 16 + 1000 = 1016 bytes that are no valid WAV file: an upload that arrives unchanged
        // shows that the client passes the bytes on without reading them as sound.
        recordingBytes = QByteArray("RIFF-not-really-") + QByteArray(1000, '\x5a');
        file.write(recordingBytes);
    }
    ~LocalASRSidecarClientTest() override
    {
        // Nothing of this test may answer into the next one's queue.
        driveServiceClientWithoutClock(queue, [] { return ServiceHttpExchange::exchangesUnderWay() == 0; });
        platform::waitForBackgroundWork();
        QDir::setCurrent(previousFolder);
        platform::installUploadWavWriterFactory(nullptr);
        platform::installPortListeners(nullptr);
    }

    // Returns void because the fatal assertions need that; the constructor can therefore use them
    // only through this helper. The newline is part of the file but not of the secret: requests
    // are expected to carry the token without it.
    static void writeToken(const QString& folder, const QByteArray& token)
    {
        QFile file(ServiceToken::path(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(token + "\n");
    }

    // Must come before answerTranscriptions() or any other use of peer, which is null until then.
    // It makes /health answer well, so a test only has to script the path it is about.
    void startPeer()
    {
        peer = std::make_unique<FakeServicePeer>();
        ASSERT_TRUE(peer->isListening()) << "port 8721 is taken";
        peer->setHandler("/health", [](const auto&) { return FakeServicePeer::json(R"({"status":"ok"})"); });
    }
    // The answer is copied into the handler, which outlives this call. A later call replaces the
    // earlier answer, which the table-driven tests rely on.
    void answerTranscriptions(Answer answer)
    {
        peer->setHandler("/transcribe", [answer](const auto&) { return answer; });
    }

    // Turns the asynchronous call into a plain one. An empty optional means that no answer came at
    // all, which describe() prints as "no result", apart from every real failure. The engine is
    // fixed to Parakeet, hence engine=parakeet in the expected queries.
    std::optional<ASRResult> transcribe(std::optional<QString> language = std::nullopt)
    {
        std::optional<ASRResult> result;
        LocalASRSidecarClient::transcribe(recording, ModelEngine::parakeet, language,
                                          [&](const ASRResult& r) { result = r; });
        EXPECT_TRUE(driveServiceClientUntil(queue, [&] { return result.has_value(); }));
        return result;
    }
    std::optional<bool> warmUp()
    {
        std::optional<bool> result;
        LocalASRSidecarClient::warmUpModel(ModelEngine::parakeet, std::nullopt, [&](bool ok) { result = ok; });
        EXPECT_TRUE(driveServiceClientUntil(queue, [&] { return result.has_value(); }));
        return result;
    }
    std::optional<ServiceWarmth> warmth()
    {
        std::optional<ServiceWarmth> result;
        LocalASRSidecarClient::warmth([&](const ServiceWarmth& w) { result = w; });
        EXPECT_TRUE(driveServiceClientUntil(queue, [&] { return result.has_value(); }));
        return result;
    }
    QStringList leftoverClips() const
    {
        // Looks in the app's private temporary folder, not in scratch, because the client itself
        // chooses where the warm-up clip goes.
        return QDir(*platform::privateTemporaryDirectory()).entryList({"vantu-dictate-warmup-*"}, QDir::Files);
    }

    // Declared first and so destroyed last: the lock is still held while the peer, the last
    // member, closes its socket on the port.
    Port8721Lock portLock;
    ServiceContactRecord record; // what the client learns, this test's own
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    platform::ProcNetPortListeners listeners;
    platform::SndfileUploadWavWriterFactory wavWriters;
    QTemporaryDir scratch;
    QString service;
    QString previousFolder;
    // Made before the constructor's body runs, which writes it into the service folder.
    const QByteArray token = ServiceToken::generate();
    QString recording;
    QByteArray recordingBytes;
    std::unique_ptr<FakeServicePeer> peer;
};

// Makes one string of text and error alike, so that a table can hold either as its expected value
// and a failed comparison reads well. Text gets quotes, which keeps an empty transcript visible as
// text "".
QString describe(const std::optional<ASRResult>& result)
{
    if (!result)
        return "no result";
    if (const QString* text = std::get_if<QString>(&*result))
        return "text \"" + *text + "\"";
    switch (std::get<ASRError>(*result)) {
    case ASRError::serviceUnavailable:
        return "serviceUnavailable";
    case ASRError::requestFailed:
        return "requestFailed";
    case ASRError::portTaken:
        return "portTaken";
    case ASRError::notSetUp:
        return "notSetUp";
    }
    // Reached only by a value outside the named errors. The switch has no default, so compilers
    // that check enum switches can warn when an error is added.
    return "?";
}

TEST(LocalASRSidecarClientForm, MultipartBodyIsTheFilePlus178BytesWithAUuidBoundary)
{
    const QByteArray boundary = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // The boundary has 36 characters and appears twice, which makes 72. The fixed text adds 98
    // bytes before the file and 8 after it, so an empty file gives 72 + 106 = 178 bytes.
    for (const qsizetype n : {qsizetype(0), qsizetype(1), qsizetype(9644)}) {
        const QByteArray file(n, 'x');
        const QByteArray body = LocalASRSidecarClient::multipartBody(file, boundary);
        EXPECT_EQ(body.size(), n + 178);
        EXPECT_EQ(body.size(), n + 2 * boundary.size() + 106);
        EXPECT_TRUE(body.startsWith("--" + boundary
                                    + "\r\nContent-Disposition: form-data; name=\"file\"; "
                                      "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n"));
        // The start checked above takes 98 + 36 = 134 bytes and this end n + 44. Together they are
        // the n + 178 of the size check, so no byte of the body is left unchecked.
        EXPECT_TRUE(body.endsWith(file + "\r\n--" + boundary + "--\r\n"));
    }
}

TEST(LocalASRSidecarClientForm, TheLanguageGoesIntoTheAddressOnlyWhenGiven)
{
    // The last case holds a language that is a null string. It must count as no language, and the
    // exact comparison of the query would catch a trailing "language=".
    const struct {
        ModelEngine engine;
        std::optional<QString> language;
        const char* query;
    } cases[] = {
        {ModelEngine::parakeet, std::nullopt, "engine=parakeet"},
        {ModelEngine::whisper, QStringLiteral("ko"), "engine=whisper&language=ko"},
        {ModelEngine::whisper, QString(), "engine=whisper"},
    };
    for (const auto& c : cases) {
        const QUrl url = LocalASRSidecarClient::transcribeURL(c.engine, c.language);
        EXPECT_EQ(url.scheme(), "http");
        EXPECT_EQ(url.host(), "127.0.0.1");
        EXPECT_EQ(url.port(), 8721);
        EXPECT_EQ(url.path(), "/transcribe");
        EXPECT_EQ(url.query(), c.query) << c.query;
    }
}

TEST_F(LocalASRSidecarClientTest, TheUploadCarriesTheFileUnchangedInTheExactFormBody)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"hello there"})"));
    EXPECT_EQ(describe(transcribe(QStringLiteral("en"))), "text \"hello there\"");

    const auto requests = peer->requests();
    // Fatal, because requests[1] below needs two requests. The health check comes first since this
    // test's record holds no confirmation yet.
    ASSERT_EQ(peer->paths(), (QStringList{"/health", "/transcribe"}));
    const auto& upload = requests[1];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.query, "engine=parakeet&language=en");
    // The boundary must be a UUID in upper-case hex digits without braces. Its 36 characters are
    // what the 178 added bytes are counted from.
    const QRegularExpression contentType(
        "^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$");
    const auto match = contentType.match(QString::fromLatin1(upload.contentType));
    ASSERT_TRUE(match.hasMatch()) << upload.contentType.constData();
    // The peer takes the form apart; its length on the wire and its one part tell the rest.
    EXPECT_EQ(upload.contentLength, recordingBytes.size() + 178);
    EXPECT_EQ(upload.formParts, 1);
    EXPECT_EQ(upload.fileName, "audio.wav");
    EXPECT_EQ(upload.fileContentType, "audio/wav");
    EXPECT_EQ(upload.fileContent, recordingBytes);
    for (const auto& request : requests) {
        EXPECT_EQ(request.token, token) << request.path.toStdString();
        EXPECT_EQ(request.tokenHeaders, 1);
    }
}

TEST_F(LocalASRSidecarClientTest, EveryRequestCarriesTheInstallsSecret)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":""})"));
    peer->setHandler("/ready", [](const auto&) { return FakeServicePeer::json(R"({"parakeet":true})"); });
    ASSERT_EQ(warmUp(), true);
    ASSERT_EQ(describe(transcribe()), "text \"\"");
    ASSERT_TRUE(warmth().has_value());
    // The warm-up asks /health and then sends its clip. Its success lets the transcription go
    // straight to /transcribe, and the readiness question has no health check of its own. All
    // three kinds of call are thus covered in four requests.
    ASSERT_EQ(peer->paths(), (QStringList{"/health", "/transcribe", "/transcribe", "/ready"}));
    for (const auto& request : peer->requests())
        EXPECT_EQ(request.token, token) << request.path.toStdString();
}

TEST_F(LocalASRSidecarClientTest, WithoutAUsableSecretNothingIsSentAndTheUserIsToldAtOnce)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"never"})"));
    // The null array stands for a missing file, since isNull() skips the writing below. The last
    // one is 64 characters long and still refused, so length alone does not make a secret usable.
    for (const QByteArray& content : {QByteArray(), QByteArray("short"), QByteArray(64, 'G')}) {
        const ServiceContactRecord fresh;
        QFile::remove(ServiceToken::path(service));
        if (!content.isNull())
            writeToken(service, content);
        // Time on the virtual clock. With nothing listening the client polls for 20 seconds, so
        // staying under one second shows that the polling was never begun.
        const double started = queue.now();
        EXPECT_EQ(describe(transcribe()), "notSetUp") << content.constData();
        EXPECT_LT(queue.now() - started, 1.0) << "no polling for a secret that will not come";
        EXPECT_EQ(warmUp(), false);
        EXPECT_EQ(warmth(), ServiceWarmth::unreachableService());
    }
    // The peer was up and would have answered, so the empty list is the client's own restraint and
    // not a failed connection.
    EXPECT_TRUE(peer->requests().isEmpty()) << peer->paths().join(", ").toStdString();
}

// A transcript needs status 200 and a JSON object whose "text" is a string; an empty string is a
// valid one. "error" spoils the answer only when it has content: null and "" are ignored, while
// "decoder crashed" outweighs the text "hi" beside it.
TEST_F(LocalASRSidecarClientTest, WhatCountsAsATranscript)
{
    startPeer();
    const struct {
        Answer answer;
        const char* expected;
    } cases[] = {
        {FakeServicePeer::json(R"({"text":"hello"})"), "text \"hello\""},
        {FakeServicePeer::json(R"({"text":""})"), "text \"\""},
        {FakeServicePeer::json(R"({"text":"hi","error":""})"), "text \"hi\""},
        {FakeServicePeer::json(R"({"text":"hi","error":null})"), "text \"hi\""},
        {FakeServicePeer::json(R"({"text":"","error":"model not found"})"), "requestFailed"},
        {FakeServicePeer::json(R"({"text":"hi","error":"decoder crashed"})"), "requestFailed"},
        {FakeServicePeer::json(R"({"text":5})"), "requestFailed"},
        {FakeServicePeer::json(R"(["hello"])"), "requestFailed"},
        {FakeServicePeer::json(R"({"text":"hi"})", 500), "requestFailed"},
        {Answer{200, "text/html", "<html><body>hello</body></html>", 0, 50}, "requestFailed"},
        {Answer{200, "application/json", "", 0, 50}, "requestFailed"},
    };
    for (const auto& c : cases) {
        const ServiceContactRecord fresh; // full path each time: one try, no retry
        answerTranscriptions(c.answer);
        EXPECT_EQ(describe(transcribe()), c.expected) << c.answer.body.constData();
    }
}

// An answer that cannot be understood is unknownAnswer, which is kept apart from
// unreachableService, where no complete answer came. An empty object is understood and lists no
// engines, but a value that is not a boolean makes the whole answer unknown, as does status 503
// with a good body.
TEST_F(LocalASRSidecarClientTest, ReadyAnswersAndWhatTheyMean)
{
    startPeer();
    const struct {
        Answer answer;
        ServiceWarmth expected;
    } cases[] = {
        {FakeServicePeer::json(R"({"parakeet":true,"whisper":false})"),
         ServiceWarmth::withEngines({{"parakeet", true}, {"whisper", false}})},
        {FakeServicePeer::json(R"({})"), ServiceWarmth::withEngines({})},
        {Answer{200, "text/html", "<!doctype html><title>Router</title>", 0, 50}, ServiceWarmth::unknownAnswer()},
        {FakeServicePeer::json(R"({"parakeet":"yes"})"), ServiceWarmth::unknownAnswer()},
        {FakeServicePeer::json(R"({"parakeet":true})", 503), ServiceWarmth::unknownAnswer()},
        {Answer{200, "application/json", "", 0, 50}, ServiceWarmth::unknownAnswer()},
    };
    for (const auto& c : cases) {
        // The answer is copied into the handler, so the handler does not depend on the loop's
        // table entry.
        peer->setHandler("/ready", [answer = c.answer](const auto&) { return answer; });
        EXPECT_EQ(warmth(), c.expected) << c.answer.body.constData();
    }
}

// No peer is started, so the real port table shows no listener and the connection finds nobody.
// The result must be unreachable, not an unknown answer.
TEST_F(LocalASRSidecarClientTest, ARefusedConnectionIsUnreachable)
{
    EXPECT_EQ(warmth(), ServiceWarmth::unreachableService());
}

TEST_F(LocalASRSidecarClientTest, WithNothingListeningATranscriptionPolls21TimesOneSecondApartThenGivesUp)
{
    FakePortListeners nobody; // counts the looks: the launch's and one before each exchange
    nobody.setCurrentUserId(listeners.currentUserId());
    const double started = queue.now();
    EXPECT_EQ(describe(transcribe()), "serviceUnavailable");
    // One look before the launch and one before each of the 21 polls, 22 together. Between 21
    // polls lie 20 pauses of one second, hence the 20 seconds below.
    EXPECT_EQ(nobody.lookups(), 1 + 21);
    EXPECT_NEAR(queue.now() - started, 20.0, 0.5);
    // Polls that fail must not leave a confirmation behind, or the next transcription would take
    // the quick path to a service that is not there.
    EXPECT_FALSE(LocalASRSidecarClient::lastConfirmedAliveAt().has_value());
}

TEST_F(LocalASRSidecarClientTest, WarmUpWithoutServiceChecksFiveTimesAndLeavesNoClip)
{
    FakePortListeners nobody;
    EXPECT_EQ(warmUp(), false);
    // The warm-up gives up after 5 polls, where a transcription makes 21; with the look before the
    // launch that is 6.
    EXPECT_EQ(nobody.lookups(), 1 + 5);
    // Waits for work on the background queues before looking for the clip, so that a file still
    // being deleted is not taken for one left behind.
    platform::waitForBackgroundWork();
    EXPECT_TRUE(leftoverClips().isEmpty());
}

TEST_F(LocalASRSidecarClientTest, AReplyThatTricklesIsCutOffAtTheDeadlineNotKeptAliveByItsBytes)
{
    startPeer();
    // One byte every 20 ms keeps an idle time-out from ever firing.
    answerTranscriptions(Answer{200, "application/json", {}, 5000, 20});
    std::optional<ASRResult> result;
    LocalASRSidecarClient::transcribe(recording, ModelEngine::parakeet, std::nullopt,
                                      [&](const ASRResult& r) { result = r; });
    // The clock is moved by hand from here on, since driveServiceClientUntil() would run through
    // the deadline by itself. It may only move once the answer is under way, so that the time-out
    // measured is that of this request.
    ASSERT_TRUE(driveServiceClientWithoutClock(queue, [&] { return peer->answersUnderWay() == 1; }));
    queue.advance(LocalASRSidecarClient::requestTimeout - 0.5);
    // The condition never holds, so this just gives the client 200 real milliseconds to deliver a
    // result too early. Its own return value is false by design and is not checked.
    driveServiceClientWithoutClock(
        queue, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(result.has_value()) << "ended before its deadline";
    // From half a second before the deadline to half a second after it.
    queue.advance(1.0);
    ASSERT_TRUE(driveServiceClientWithoutClock(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(describe(result), "requestFailed");
    EXPECT_EQ(peer->count("/transcribe"), 1); // the full path does not retry
    EXPECT_TRUE(driveServiceClientWithoutClock(queue, [&] { return peer->answersUnderWay() == 0; }))
        << "the connection was left open";
}

TEST_F(LocalASRSidecarClientTest, AReadyAnswerThatTricklesIsUnreachableAfterOneAndAHalfSeconds)
{
    startPeer();
    peer->setHandler("/ready", [](const auto&) { return Answer{200, "application/json", {}, 5000, 20}; });
    std::optional<ServiceWarmth> result;
    LocalASRSidecarClient::warmth([&](const ServiceWarmth& w) { result = w; });
    ASSERT_TRUE(driveServiceClientWithoutClock(queue, [&] { return peer->answersUnderWay() == 1; }));
    // Just past the deadline. Although bytes were arriving, an answer that is not complete by then
    // counts as unreachable and not as unknown.
    queue.advance(LocalASRSidecarClient::readyTimeout + 0.01);
    ASSERT_TRUE(driveServiceClientWithoutClock(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(result, ServiceWarmth::unreachableService());
}

// The port held by someone else: no request (and so no secret) goes to it, nothing is launched
// that could only fail to bind, and the verdict comes at once, long before the session's
// processing time-out (20 seconds at the least), naming the port.
TEST_F(LocalASRSidecarClientTest, APortHeldByAnotherUserOrProgramIsSaidAtOnceAndGetsNoRequestAtAll)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"stolen words"})"));
    peer->setHandler("/ready", [](const auto&) { return FakeServicePeer::json(R"({"parakeet":true})"); });
    const char* holders[] = {"another user", "another program of this user", "another copy's service",
                             "a process this user cannot see"};
    for (const char* holder : holders) {
        // A record for each holder, so that the verdict on one cannot be carried over to the next.
        const ServiceContactRecord fresh;
        FakePortListeners table;
        table.setCurrentUserId(1000);
        const QString which = holder;
        // The first holder differs by user id, 1001 against 1000. The next two belong to this user
        // but run in a folder other than the configured service folder. The last has no process id
        // to check, and a holder that cannot be identified counts as someone else.
        if (which == "another user") {
            table.addListener("0.0.0.0", 8721, 1001);
        } else if (which == "another program of this user") {
            table.addListener("127.0.0.1", 8721, 1000, {4242});
            table.setProcess(4242, scratch.path(), {"/usr/bin/python3", "-m", "http.server", "8721"});
        } else if (which == "another copy's service") {
            table.addListener("127.0.0.1", 8721, 1000, {4243});
            table.setProcess(4243, scratch.path() + "/other-install/asr-service", {"python3", "main.py"});
        } else {
            table.addListener("127.0.0.1", 8721, 1000);
        }
        const double started = queue.now();
        EXPECT_EQ(describe(transcribe()), "portTaken") << holder;
        EXPECT_LT(queue.now() - started, 1.0) << holder;
        EXPECT_TRUE(LocalASRSidecarClient::servicePortTakenByAnother()) << holder;
        EXPECT_EQ(warmUp(), false) << holder;
        EXPECT_EQ(warmth(), ServiceWarmth::unreachableService()) << holder;
    }
    EXPECT_TRUE(peer->requests().isEmpty()) << peer->paths().join(", ").toStdString();
}

TEST_F(LocalASRSidecarClientTest, APortThatIsFreeAgainEndsTheConflict)
{
    {
        FakePortListeners table;
        table.setCurrentUserId(1000);
        table.addListener("0.0.0.0", 8721, 1001);
        ASSERT_EQ(describe(transcribe()), "portTaken");
        ASSERT_TRUE(LocalASRSidecarClient::servicePortTakenByAnother());
    }
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"ours again"})"));
    EXPECT_EQ(describe(transcribe()), "text \"ours again\"");
    EXPECT_FALSE(LocalASRSidecarClient::servicePortTakenByAnother());
}

TEST_F(LocalASRSidecarClientTest, OnlyListenersThatTakeLoopbackConnectionsCount)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"mine"})"));
    FakePortListeners table;
    table.setCurrentUserId(1000);
    // Our own service: the right user, and a process running in the service folder. The two
    // listeners below belong to user 1001, so counting either of them would turn the result into
    // portTaken.
    table.addListener("127.0.0.1", 8721, 1000, {4242});
    table.setProcess(4242, service);
    table.addListener("::1", 8721, 1001);     // IPv6 loopback only: not where we connect
    table.addListener("0.0.0.0", 8722, 1001); // another port
    EXPECT_EQ(describe(transcribe()), "text \"mine\"");
}

TEST_F(LocalASRSidecarClientTest, AWarmUpSendsThreeTenthsOfASecondOfSilenceAndDeletesIt)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":""})"));
    EXPECT_EQ(warmUp(), true);
    // Fatal, because last() below needs a request and must be the upload of the clip.
    ASSERT_EQ(peer->count("/transcribe"), 1);
    const auto wav = readWav(peer->requests().last().fileContent);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->formatTag, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->bitsPerSample, 16);
    // 0.3 seconds at 16000 samples a second in one channel are 4800 samples. Format tag 1 above is
    // plain PCM.
    EXPECT_EQ(wav->samples.size(), 4800u);
    EXPECT_TRUE(std::all_of(wav->samples.begin(), wav->samples.end(), [](int16_t s) { return s == 0; }));
    platform::waitForBackgroundWork();
    EXPECT_TRUE(leftoverClips().isEmpty());
    EXPECT_TRUE(LocalASRSidecarClient::lastConfirmedAliveAt().has_value());
}

TEST_F(LocalASRSidecarClientTest, ATranscriptionWithin60SecondsOfAConfirmationSkipsTheHealthCheck)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"quick"})"));
    ASSERT_EQ(warmUp(), true);
    const QStringList afterWarmUp = peer->paths();
    // One second inside the 60 after the warm-up's confirmation, so only /transcribe may be asked.
    // mid() cuts off the requests made before.
    queue.advance(59);
    EXPECT_EQ(describe(transcribe()), "text \"quick\"");
    EXPECT_EQ(peer->paths().mid(afterWarmUp.size()), QStringList{"/transcribe"});

    queue.advance(61); // the last confirmation was the warm-up's, 120 s ago
    const QStringList beforeSlow = peer->paths();
    EXPECT_EQ(describe(transcribe()), "text \"quick\"");
    EXPECT_EQ(peer->paths().mid(beforeSlow.size()), (QStringList{"/health", "/transcribe"}));
}

// After a recent confirmation the client skips the health check, so a failure may only mean that
// the service has gone. It therefore polls /health and sends the recording once more. The second
// case shows that the second failure is final: no third upload follows.
TEST_F(LocalASRSidecarClientTest, AQuickPathFailureIsSentOnceMoreAfterAHealthyPoll)
{
    const struct {
        const char* secondAnswer;
        const char* expected;
    } cases[] = {
        {R"({"text":"second time lucky"})", "text \"second time lucky\""},
        {R"({"text":"","error":"still broken"})", "requestFailed"},
    };
    for (const auto& c : cases) {
        startPeer();
        const ServiceContactRecord fresh;
        answerTranscriptions(FakeServicePeer::json(R"({"text":""})"));
        // Opens the quick path by confirming the service. It runs before the counting handler is
        // set, so calls starts with the transcription's own first upload.
        ASSERT_EQ(warmUp(), true);
        const qsizetype before = peer->paths().size();
        int calls = 0;
        const QByteArray second = c.secondAnswer;
        // calls is captured by reference, which holds because the peer and its handlers are gone
        // before the loop's body ends.
        peer->setHandler("/transcribe", [&calls, second](const auto&) {
            return FakeServicePeer::json(++calls == 1 ? QByteArray(R"({"text":"","error":"busy"})") : second);
        });
        EXPECT_EQ(describe(transcribe()), c.expected);
        EXPECT_EQ(peer->paths().mid(before), (QStringList{"/transcribe", "/health", "/transcribe"}));
        EXPECT_TRUE(LocalASRSidecarClient::lastConfirmedAliveAt().has_value()); // set again by the poll
        // Gives the port back before the next round. startPeer() builds the new peer before the
        // old one is released by the assignment, so without this line the new one would find the
        // port taken.
        peer.reset();
    }
}

// The service is healthy here, so the failure must be blamed on the request and not on the
// service. No empty or partial upload may be sent in its place.
TEST_F(LocalASRSidecarClientTest, AnUnreadableRecordingIsARequestFailure)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":"never"})"));
    recording = scratch.path() + "/missing.wav";
    EXPECT_EQ(describe(transcribe()), "requestFailed");
    EXPECT_EQ(peer->count("/transcribe"), 0);
}

TEST_F(LocalASRSidecarClientTest, VerifyingAMissingFolderSendsNothing)
{
    startPeer();
    std::optional<bool> result;
    LocalASRSidecarClient::verifyCandidate(scratch.path() + "/absent", ModelEngine::whisper, QStringLiteral("en"),
                                           [&](bool ok) { result = ok; });
    ASSERT_TRUE(driveServiceClientUntil(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    // Not even a health check: the missing folder settles the matter before any request.
    EXPECT_TRUE(peer->requests().isEmpty());
}

TEST_F(LocalASRSidecarClientTest, VerifyingAServiceLeavesTheQuickPathAlone)
{
    startPeer();
    answerTranscriptions(FakeServicePeer::json(R"({"text":""})"));
    std::optional<bool> result;
    LocalASRSidecarClient::verifyCandidate(service, ModelEngine::whisper, QStringLiteral("en"),
                                           [&](bool ok) { result = ok; });
    ASSERT_TRUE(driveServiceClientUntil(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(peer->requests().last().query, "engine=whisper&language=en");
    // Unlike a warm-up, a successful check of a candidate folder records no confirmation, so the
    // next transcription still begins with /health.
    EXPECT_FALSE(LocalASRSidecarClient::lastConfirmedAliveAt().has_value());
}

TEST_F(LocalASRSidecarClientTest, TheServiceIsLaunchedWithUvFromItsFolderAndLeftRunning)
{
    // A uv of our own where the installer looks first; it notes how it was started.
    const QString bin = QDir::homePath() + "/.local/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString note = scratch.path() + "/launch-note";
    QFile uv(bin + "/uv");
    ASSERT_TRUE(uv.open(QIODevice::WriteOnly));
    // Writes folder, arguments and PATH, one to a line. The note is written under a temporary name
    // and then renamed, so once it exists under its final name it is complete and can be read at
    // once.
    uv.write(
        ("#!/bin/sh\n{ pwd; echo \"$@\"; echo \"$PATH\"; } > '" + note + ".tmp'; mv '" + note + ".tmp' '" + note + "'\n")
            .toUtf8());
    // Closing writes out the buffered script, which has to be complete before the client may run
    // it.
    uv.close();
    uv.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FakePortListeners nobody;
    EXPECT_EQ(warmUp(), false); // the stand-in serves nothing
    // The warm-up's failure does not prove that the script has finished, so the wait is for the
    // note itself.
    ASSERT_TRUE(driveServiceClientWithoutClock(queue, [&] { return QFile::exists(note); }));
    QFile noted(note);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(noted.readAll()).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], service);
    EXPECT_EQ(lines[1], "run python main.py");
    // The folder of the uv that was found comes first, followed by the system's folders.
    EXPECT_TRUE(lines[2].startsWith(bin + ":/usr/bin:/bin:/usr/sbin:/sbin")) << lines[2].toStdString();
    // The other tests count on no uv being found, so this one must not stay in the home folder.
    QFile::remove(bin + "/uv");
}

} // namespace
