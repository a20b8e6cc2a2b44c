/*
 * Drives the HTTP transcription engine with a synthetic tone and a scripted service, so recording,
 * upload, answer and clean-up run without a real speech helper. A test starts an engine, feeds it
 * buffers from a second thread and stops it; the engine then hands a WAV file to the scripted
 * service, which keeps the completion until the test calls it. The answer comes back as text
 * through the virtual main queue, which the tests pump by hand. Order matters: a request has to
 * arrive before it can be answered, and the file can only be inspected on disk before the answer.
 */
#include "transcription/LocalASRHTTPTranscriptionEngine.h"

#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"
#include "settings/AppSettings.h"
#include "settings/TranscriptionModel.h"
#include "transcription/TranscriptionModelEngine.h"

#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/WavReading.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

// Stands in for the speech service client: keeps each request so the test answers it.
struct ScriptedService {
    struct Request {
        QString fileURL;
        QString engine;
        std::optional<QString> language;
        std::optional<WavContents> wav; // the file as it was when it was handed over
        QFileDevice::Permissions permissions;
        // Held, not called: the engine stays in its waiting state until a test invokes this with a
        // text or an error.
        LocalASRServiceCalls::TranscriptionCompletion answer;
    };
    // Grows across all engines of one test, so back() is the latest request; a reference into it
    // lasts only until the next one arrives.
    std::vector<Request> requests;
    int warmUps = 0;

    // The returned functions capture this object, so it has to outlive the engines that hold them.
    LocalASRServiceCalls calls()
    {
        return {[this](const QString& file, ModelEngine engine, const std::optional<QString>& language,
                       LocalASRServiceCalls::TranscriptionCompletion completion) {
                    // The WAV and its permissions are read inside the call, before any answer can
                    // have the file deleted.
                    requests.push_back({file, modelEngineName(engine), language, readWavFile(file),
                                        QFile::permissions(file), std::move(completion)});
                },
                [this](ModelEngine, const std::optional<QString>&, std::function<void(bool)> completion) {
                    // Succeeds at once on the calling thread, so a test can read the count
                    // straight after start() or advance().
                    ++warmUps;
                    completion(true);
                },
                [](std::function<void(const ServiceWarmth&)>) {}};
    }
};

class LocalASRHTTPTranscriptionEngineTest : public ::testing::Test {
protected:
    LocalASRHTTPTranscriptionEngineTest() { platform::installUploadWavWriterFactory(&wavWriters); }
    ~LocalASRHTTPTranscriptionEngineTest() override
    {
        // Background work may still be using the WAV writer factory, so it has to finish before
        // the factory is uninstalled and the members are destroyed.
        platform::waitForBackgroundWork();
        platform::installUploadWavWriterFactory(nullptr);
    }

    std::shared_ptr<LocalASRHTTPTranscriptionEngine> makeEngine(ModelEngine engine = ModelEngine::whisper,
                                                                std::optional<QString> language = QStringLiteral("en"))
    {
        return std::make_shared<LocalASRHTTPTranscriptionEngine>(engine, std::move(language), service.calls());
    }

    // One second of a 440 Hz tone at 48 kHz in 1024-frame stereo buffers, from an audio thread.
    static void speak(LocalASRHTTPTranscriptionEngine& engine, double seconds = 1.0, int channels = 2)
    {
        std::thread audio([&] {
            const int rate = 48000;
            const int total = int(seconds * rate);
            // One vector is refilled for each buffer, so the engine has to be done with the
            // samples, or have copied them, when append() returns.
            std::vector<float> samples(1024 * channels);
            for (int start = 0; start < total; start += 1024) {
                // The last buffer is usually short: one second is 48000 frames, which makes 46
                // full buffers and one of 896.
                const int frames = std::min(1024, total - start);
                for (int f = 0; f < frames; ++f) {
                    // The phase runs on from start + f, so the sine is continuous across buffers;
                    // restarting it each time would add jumps that spoil the pitch and level
                    // checks.
                    const float v = 0.5f * float(std::sin(2 * M_PI * 440.0 * (start + f) / rate));
                    for (int c = 0; c < channels; ++c)
                        samples[f * channels + c] = v;
                }
                engine.append(AudioBuffer{samples.data(), frames, channels, double(rate)});
            }
        });
        // Joining here means all the audio has been appended when speak() returns, so a following
        // stop() cannot overtake it.
        audio.join();
    }

    // Stops and waits for the request to reach the service.
    void stopAndHandOver(LocalASRHTTPTranscriptionEngine& engine, std::optional<QString>& delivered)
    {
        // Compares with the earlier count because the service may already hold requests from
        // previous engines in the same test.
        const size_t before = service.requests.size();
        // The optional stays empty until the callback runs, which tells "nothing delivered yet"
        // from an empty text.
        engine.stop([&](const QString& text) { delivered = text; });
        ASSERT_TRUE(queue.runUntil([&] { return service.requests.size() > before; }));
    }

    // Declared first and so destroyed last, after the service and the completions it still holds.
    VirtualMainQueue queue;
    platform::SndfileUploadWavWriterFactory wavWriters;
    ScriptedService service;
};

TEST_F(LocalASRHTTPTranscriptionEngineTest, TheUploadIsTheVoiceAt16kHzMono16BitInAPrivateFile)
{
    auto engine = makeEngine();
    engine->start(QLocale("en_US"));
    speak(*engine, 1.0);
    std::optional<QString> delivered;
    stopAndHandOver(*engine, delivered);

    const auto& request = service.requests.front();
    EXPECT_EQ(request.engine, "whisper");
    EXPECT_EQ(request.language, QStringLiteral("en"));
    EXPECT_EQ(QFileInfo(request.fileURL).path(), *platform::privateTemporaryDirectory());
    EXPECT_TRUE(QRegularExpression("^vantu-dictate-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
                    .match(QFileInfo(request.fileURL).fileName())
                    .hasMatch())
        << request.fileURL.toStdString();
    // Qt reports the owner's rights and those of the current user separately, so mode 0600 shows
    // as these four flags; any group or other bit would break the equality.
    EXPECT_EQ(request.permissions,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    ASSERT_TRUE(request.wav.has_value()) << "not a complete WAV file at hand-over";
    const WavContents& wav = *request.wav;
    // Format tag 1 is plain PCM in a WAV header.
    EXPECT_EQ(wav.formatTag, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 16000);
    EXPECT_EQ(wav.bitsPerSample, 16);
    // One second at 16 kHz is 16000 samples; the 40 allowed either way are 2.5 ms, room for the
    // resampler's edges.
    EXPECT_NEAR(double(wav.samples.size()), 16000.0, 40.0);
    // The tone survives the conversion: its pitch (zero crossings) and its level.
    int crossings = 0;
    double energy = 0;
    // Leaves out 200 samples (12.5 ms) at each end, where the resampler starts and runs out. Of
    // 16000 samples 15600 are measured, or 0.975 s.
    for (size_t i = 200; i + 200 < wav.samples.size(); ++i) {
        // Adds one at each change of sign. A sine crosses zero twice per cycle, so 440 Hz gives
        // 880 crossings a second, about 858 in the measured stretch.
        crossings += (wav.samples[i - 1] < 0) != (wav.samples[i] < 0);
        // Summed as double because squares near 16384² would overflow a 32-bit integer after a
        // handful of samples.
        energy += double(wav.samples[i]) * wav.samples[i];
    }
    const double seconds = (wav.samples.size() - 400) / 16000.0;
    EXPECT_NEAR(crossings / seconds, 880.0, 10.0);
    // The RMS of a sine is its peak divided by √2: half of full scale is 16383.5, so about 11585
    // is expected.
    EXPECT_NEAR(std::sqrt(energy / (wav.samples.size() - 400)), 0.5 * 32767 / std::sqrt(2.0), 300.0);
    request.answer(QString("done"));
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, TheFileIsGoneAfterEveryAnswerAndFailuresAreWordedForTheUser)
{
    const struct {
        ASRResult answer;
        QString delivered;
    } cases[] = {
        {QString("hello world"), "hello world"},
        {QString(), ""},
        {ASRError::requestFailed,
         "⚠️ Parakeet/Whisper's helper app returned an error. Switch to Built-in (PocketSphinx) in Settings if this keeps "
         "happening."},
        {ASRError::serviceUnavailable,
         "⚠️ Couldn't reach Parakeet/Whisper's helper app. Switch to Built-in (PocketSphinx) in Settings, or check its "
         "location under Settings → Advanced."},
        {ASRError::portTaken,
         "⚠️ Another program is using port 8721, which Parakeet/Whisper's helper app needs. Close that program, or "
         "switch to Built-in (PocketSphinx) in Settings."},
    };
    for (const auto& c : cases) {
        auto engine = makeEngine();
        engine->start(QLocale("en_US"));
        speak(*engine, 0.2);
        std::optional<QString> delivered;
        stopAndHandOver(*engine, delivered);
        const QString file = service.requests.back().fileURL;
        ASSERT_TRUE(QFile::exists(file));
        // Drops the test's only reference before the answer arrives, so delivery and deletion have
        // to work from what the completion itself holds.
        engine.reset(); // the answer does not need the engine
        service.requests.back().answer(c.answer);
        ASSERT_TRUE(queue.runUntil([&] { return delivered.has_value(); }));
        EXPECT_EQ(*delivered, c.delivered);
        // Checked as soon as the text is there: the file has to be gone no later than the
        // delivery, for errors as well as for texts.
        EXPECT_FALSE(QFile::exists(file)) << c.delivered.toStdString();
    }
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, AStopWithoutAudioStillAsksTheServiceAboutTheMissingFile)
{
    auto engine = makeEngine();
    engine->start(QLocale("en_US"));
    std::optional<QString> delivered;
    stopAndHandOver(*engine, delivered);
    // With no buffer there is no file, yet the request still goes out with its path, and the user
    // sees the message for the service's error.
    EXPECT_FALSE(QFile::exists(service.requests.back().fileURL));
    service.requests.back().answer(ASRError::requestFailed);
    ASSERT_TRUE(queue.runUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, LocalASRHTTPTranscriptionEngine::requestFailedMessage);
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, AnEngineNeverStartedDeliversTheEmptyTextAtOnce)
{
    auto engine = makeEngine();
    speak(*engine, 0.1); // buffers before the start are dropped
    std::optional<QString> delivered;
    engine->stop([&](const QString& text) { delivered = text; });
    // The queue is never run here, so a filled optional proves that stop() called back before
    // returning.
    EXPECT_EQ(delivered, QString());
    EXPECT_TRUE(service.requests.empty());
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, BuffersAfterTheStopDoNotReachTheClosedFile)
{
    auto engine = makeEngine();
    engine->start(QLocale("en_US"));
    speak(*engine, 0.5);
    std::optional<QString> delivered;
    stopAndHandOver(*engine, delivered);
    const auto frames = service.requests.back().wav->samples.size();
    speak(*engine, 0.5); // a late buffer from an audio thread that had not yet let go
    // The request is still unanswered, so the file is on disk to be read again; an equal count
    // shows the late buffers neither extended nor restarted it.
    EXPECT_EQ(readWavFile(service.requests.back().fileURL)->samples.size(), frames);
    service.requests.back().answer(QString("ok"));
    ASSERT_TRUE(queue.runUntil([&] { return delivered.has_value(); }));
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, ParakeetIsKeptWarmAtTheStartAndEvery8SecondsUntilTheStop)
{
    auto engine = makeEngine(ModelEngine::parakeet, std::nullopt);
    engine->start(QLocale("en_US"));
    EXPECT_EQ(service.warmUps, 1);
    queue.advance(7.9);
    EXPECT_EQ(service.warmUps, 1);
    // Reaches 8 s exactly, which brings the second warm-up; the 16 s that follow bring those at 16
    // s and 24 s, making four.
    queue.advance(0.1);
    EXPECT_EQ(service.warmUps, 2);
    queue.advance(16.0);
    EXPECT_EQ(service.warmUps, 4);
    std::optional<QString> delivered;
    stopAndHandOver(*engine, delivered);
    EXPECT_EQ(service.requests.back().language, std::nullopt);
    // Enough time for five more warm-ups if the stop had left the timer running.
    queue.advance(40.0);
    EXPECT_EQ(service.warmUps, 4);
    service.requests.back().answer(QString());
    ASSERT_TRUE(queue.runUntil([&] { return delivered.has_value(); }));
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, WhisperSendsNoKeepWarmRequests)
{
    auto engine = makeEngine(ModelEngine::whisper, QStringLiteral("ko"));
    engine->start(QLocale("ko_KR"));
    // An engine that keeps its model warm would have asked eight times by now: once at the start
    // and at seven 8-second marks.
    queue.advance(60.0);
    EXPECT_EQ(service.warmUps, 0);
}

TEST_F(LocalASRHTTPTranscriptionEngineTest, TheModelCatalogueMakesTheLocalEngines)
{
    // The cast gives null if the catalogue made another kind of engine, hence the assertion before
    // its fields are read.
    const auto parakeet = std::dynamic_pointer_cast<LocalASRHTTPTranscriptionEngine>(
        makeTranscriptionEngine(TranscriptionModel::parakeetLocal));
    ASSERT_TRUE(parakeet);
    EXPECT_EQ(parakeet->engine(), ModelEngine::parakeet);
    EXPECT_EQ(parakeet->languageCode(), std::nullopt);

    InMemoryUserDefaults defaults;
    // Set before the Whisper engine is made and not passed to it, so "ko" can only reach the
    // engine through the settings.
    defaults.setObject(AppSettings::Keys::selectedLanguage, QStringLiteral("ko"));
    const auto whisper = std::dynamic_pointer_cast<LocalASRHTTPTranscriptionEngine>(
        makeTranscriptionEngine(TranscriptionModel::whisperLocal));
    ASSERT_TRUE(whisper);
    EXPECT_EQ(whisper->engine(), ModelEngine::whisper);
    EXPECT_EQ(whisper->languageCode(), QStringLiteral("ko"));
}

} // namespace
