// The real recogniser layer on real (synthesised) speech: espeak-ng speaks a phrase at its
// native 22050 Hz, the samples go in as the microphone would hand them over (1024-frame float
// buffers), and PocketSphinx, behind the soxr stage, has to hear words in it.
#include "platform/linux/recognizer/PocketSphinxMeanFile.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionRequest.h"
#include "platform/linux/recognizer/PocketSphinxRecognitionTask.h"
#include "platform/linux/recognizer/PocketSphinxRecognizer.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/recognizer/PocketSphinxSharedDecoder.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"

#include "doubles/VirtualMainQueue.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pocketsphinx.h>
#include <sndfile.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kBufferFrames = 1024;
// Decoding is faster than real time, but sanitiser builds are slow.
constexpr auto kDecodeLimit = 60s;

struct Speech {
    std::vector<float> samples;
    double sampleRate = 0;
};

Speech synthesise(const QString& phrase, const QString& folder, const QString& voice = "en-us+m3")
{
    const QString path = folder + "/phrase.wav";
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", voice, "-s", "150", "-w", path, phrase});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        return {};
    Speech speech;
    speech.sampleRate = info.samplerate;
    speech.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(file, speech.samples.data(), info.frames);
    sf_close(file);
    if (info.channels != 1)
        return {};
    return speech;
}

AudioBuffer bufferAt(const Speech& speech, size_t frame)
{
    const size_t frames = std::min<size_t>(kBufferFrames, speech.samples.size() - frame);
    return AudioBuffer{speech.samples.data() + frame, static_cast<int>(frames), 1, speech.sampleRate};
}

void appendAll(platform::SpeechAudioBufferRecognitionRequest& request, const Speech& speech)
{
    for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
        request.appendAudio(bufferAt(speech, frame));
}

Speech silence(double seconds, double sampleRate)
{
    return Speech{std::vector<float>(static_cast<size_t>(seconds * sampleRate), 0.0f), sampleRate};
}

class PocketSphinxRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!models.modelFor("en-US"))
            GTEST_SKIP() << "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed";
        ASSERT_TRUE(folder.isValid());
        speech = synthesise("hello world this is a test of the recognizer", folder.path());
        ASSERT_FALSE(speech.samples.empty()) << "espeak-ng could not speak";
        ASSERT_EQ(speech.sampleRate, 22050);
    }

    // The final text of one dictation of `lead` then `voice`.
    QString transcribe(platform::SpeechRecognizer& recognizer, const Speech& lead, const Speech& voice)
    {
        std::optional<QString> final;
        auto request = recognizer.makeRequest(false);
        auto task = recognizer.recognitionTask(request, [&](const auto& result, const auto& failure) {
            EXPECT_FALSE(failure) << failure->description.toStdString();
            if (result && result->isFinal)
                final = result->formattedString;
        });
        appendAll(*request, lead);
        appendAll(*request, voice);
        request->endAudio();
        EXPECT_TRUE(queue.runUntil([&] { return final.has_value(); }, kDecodeLimit));
        return final.value_or(QString());
    }

    VirtualMainQueue queue;
    platform::PocketSphinxModels models;
    platform::PocketSphinxRecognizerFactory factory{models};
    QTemporaryDir folder;
    Speech speech;
};

TEST_F(PocketSphinxRecognizerTest, PartialResultsWhileAudioFlowsThenAFinalTranscript)
{
    auto recognizer = factory.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    EXPECT_TRUE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());

    std::vector<QString> partials;
    std::optional<QString> final;
    std::optional<QString> error;
    auto request = recognizer->makeRequest(true);
    auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& failure) {
        EXPECT_TRUE(queue.isMainThread());
        if (failure)
            error = failure->description;
        else if (result && result->isFinal)
            final = result->formattedString;
        else if (result)
            partials.push_back(result->formattedString);
    });

    // Most of the phrase, then wait for the worker to report something before the rest.
    const size_t half = speech.samples.size() * 3 / 4 / kBufferFrames * kBufferFrames;
    for (size_t frame = 0; frame < half; frame += kBufferFrames)
        request->appendAudio(bufferAt(speech, frame));
    const auto heardWords = [&] {
        return std::any_of(partials.begin(), partials.end(), [](const QString& p) { return !p.isEmpty(); });
    };
    ASSERT_TRUE(queue.runUntil([&] { return heardWords() || error; }, kDecodeLimit));
    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_FALSE(final) << "the final result waits for the end of the audio";

    for (size_t frame = half; frame < speech.samples.size(); frame += kBufferFrames)
        request->appendAudio(bufferAt(speech, frame));
    request->endAudio();
    ASSERT_TRUE(queue.runUntil([&] { return final || error; }, kDecodeLimit));
    ASSERT_FALSE(error) << error->toStdString();
    ASSERT_TRUE(final);
    EXPECT_FALSE(final->trimmed().isEmpty());
    const QStringList words = final->split(' ', Qt::SkipEmptyParts);
    const bool heardALikelyWord =
        words.contains("hello") || words.contains("world") || words.contains("test") || words.contains("this");
    EXPECT_TRUE(heardALikelyWord) << final->toStdString();
}

TEST_F(PocketSphinxRecognizerTest, ACancelledTaskReportsNothingMore)
{
    auto recognizer = factory.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    int reports = 0;
    auto request = recognizer->makeRequest(true);
    auto task = recognizer->recognitionTask(request, [&](const auto&, const auto&) { ++reports; });
    for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
        request->appendAudio(bufferAt(speech, frame));
    task->cancel();
    request->endAudio();
    // A second task on the same recogniser still works, so the first one gave its decoder back
    // in a usable state (or a fresh one was made).
    std::optional<QString> final;
    auto nextRequest = recognizer->makeRequest(false);
    auto next = recognizer->recognitionTask(nextRequest, [&](const auto& result, const auto&) {
        if (result && result->isFinal)
            final = result->formattedString;
    });
    for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
        nextRequest->appendAudio(bufferAt(speech, frame));
    nextRequest->endAudio();
    ASSERT_TRUE(queue.runUntil([&] { return final.has_value(); }, kDecodeLimit));
    EXPECT_FALSE(final->isEmpty());
    EXPECT_EQ(reports, 0);
}

TEST_F(PocketSphinxRecognizerTest, AudioForACancelledTaskIsNotKept)
{
    // After a give-up the recording goes on with the cancelled segment's request still current:
    // its audio must not pile up for the rest of the recording.
    auto recognizer = factory.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    auto request = std::dynamic_pointer_cast<platform::PocketSphinxRecognitionRequest>(recognizer->makeRequest(true));
    ASSERT_TRUE(request);
    auto task = recognizer->recognitionTask(request, [](const auto&, const auto&) {});
    task->cancel();
    for (int i = 0; i < 3; ++i) {
        for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
            request->appendAudio(bufferAt(speech, frame));
    }
    EXPECT_FALSE(request->hasQueuedAudio());
}

TEST_F(PocketSphinxRecognizerTest, NoWorkerOutlivesItsFactory)
{
    // At quit the factory goes before the main queue: a worker still decoding then must have
    // ended, not post into a queue that is being destroyed.
    auto owner = std::make_unique<platform::PocketSphinxRecognizerFactory>(models);
    auto recognizer = owner->recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> alive = token;
    {
        auto request = recognizer->makeRequest(true);
        auto task = recognizer->recognitionTask(request, [token](const auto&, const auto&) {});
        token.reset();
        for (int i = 0; i < 4; ++i) {
            for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
                request->appendAudio(bufferAt(speech, frame));
        }
        // The handle goes as an engine's would; the worker is left decoding a backlog.
    }
    owner.reset();
    queue.runUntilIdle(); // reports already posted hold the task too
    EXPECT_TRUE(alive.expired()) << "a worker still runs after its factory is gone";
}

TEST_F(PocketSphinxRecognizerTest, TheEngineTranscribesThroughTheRealRecogniser)
{
    platform::SpeechRecognizerFactory* previous = platform::ServiceSlot<platform::SpeechRecognizerFactory>::tryGet();
    platform::installSpeechRecognizerFactory(&factory);
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();

    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale("en_US"));
    for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
        engine->append(bufferAt(speech, frame));
    std::optional<QString> text;
    engine->stop([&](const QString& delivered) { text = delivered; });
    // The virtual clock stands still, so the stop's time-out cannot win: the final result must.
    EXPECT_TRUE(queue.runUntil([&] { return text.has_value(); }, kDecodeLimit));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->isEmpty());
    EXPECT_FALSE(text->startsWith("⚠️"));

    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(previous);
}

TEST_F(PocketSphinxRecognizerTest, SilenceKeepsTheTaskReportingAndEndsWithAnEmptyText)
{
    auto recognizer = factory.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    int partials = 0;
    std::optional<QString> final;
    auto request = recognizer->makeRequest(true);
    auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& failure) {
        ASSERT_FALSE(failure);
        if (result && result->isFinal)
            final = result->formattedString;
        else if (result)
            ++partials;
    });
    // Digital silence from a 48 kHz stereo microphone, about a second at a time: each second brings a
    // report though nothing is said, so the watchdog of a recording does not take the task for
    // a recogniser that stopped answering.
    const std::vector<float> silence(static_cast<size_t>(kBufferFrames) * 2, 0.0f);
    for (int second = 1; second <= 3; ++second) {
        for (int i = 0; i < 64; ++i) // a little over a second, for the resampler's delay
            request->appendAudio(AudioBuffer{silence.data(), kBufferFrames, 2, 48000});
        ASSERT_TRUE(queue.runUntil([&] { return partials >= second; }, kDecodeLimit)) << "second " << second;
    }
    request->endAudio();
    ASSERT_TRUE(queue.runUntil([&] { return final.has_value(); }, kDecodeLimit));
    EXPECT_TRUE(final->trimmed().isEmpty()) << final->toStdString();
}

// Speech, a pause, more speech: the first utterance is finished (its slow final pass done)
// while the audio still flows, so the end of the recording leaves only the last one.
// On a busy machine the worker gets the audio late and in bunches of any size; it must decode
// to the same words as the recording handed over at once. Each run has a fresh decoder, so
// both start from the same mean.
TEST_F(PocketSphinxRecognizerTest, TheSameAudioDecodesToTheSameWordsHoweverItArrives)
{
    const Speech second = synthesise("please send me the notes from the call", folder.path());
    ASSERT_FALSE(second.samples.empty());
    Speech recording = speech;
    const Speech pause = silence(0.8, speech.sampleRate);
    recording.samples.insert(recording.samples.end(), pause.samples.begin(), pause.samples.end());
    recording.samples.insert(recording.samples.end(), second.samples.begin(), second.samples.end());

    const auto decode = [&](bool trickling) {
        platform::PocketSphinxRecognizerFactory fresh{models};
        auto recognizer = fresh.recognizerForLocale("en-US");
        std::optional<QString> final;
        auto request = recognizer->makeRequest(true);
        auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& failure) {
            EXPECT_FALSE(failure);
            if (result && result->isFinal)
                final = result->formattedString;
        });
        // Buffers of uneven sizes, each decoded as far as it goes before the next one comes.
        const int sizes[] = {301, 2048, 97, 1024, 5000, 777};
        size_t frame = 0;
        for (int i = 0; frame < recording.samples.size(); ++i) {
            const size_t frames =
                std::min<size_t>(trickling ? sizes[i % 6] : recording.samples.size(), recording.samples.size() - frame);
            request->appendAudio(AudioBuffer{recording.samples.data() + frame, int(frames), 1, recording.sampleRate});
            frame += frames;
            if (!trickling)
                continue;
            bool caughtUp = false;
            task->whenCaughtUp([&] { caughtUp = true; });
            EXPECT_TRUE(queue.runUntil([&] { return caughtUp; }, kDecodeLimit));
        }
        request->endAudio();
        EXPECT_TRUE(queue.runUntil([&] { return final.has_value(); }, kDecodeLimit));
        return final.value_or(QStringLiteral("<no final text>"));
    };
    const QString atOnce = decode(false);
    EXPECT_FALSE(atOnce.isEmpty());
    EXPECT_EQ(decode(true).toStdString(), atOnce.toStdString());
}

TEST_F(PocketSphinxRecognizerTest, AnUtteranceEndsAtEachPauseWhileTheAudioStillFlows)
{
    const Speech second = synthesise("i would like some coffee", folder.path());
    ASSERT_FALSE(second.samples.empty());
    const Speech pause = silence(1.0, speech.sampleRate);
    auto recognizer = factory.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    std::optional<QString> final;
    QString lastPartial;
    auto request = recognizer->makeRequest(true);
    auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& failure) {
        ASSERT_FALSE(failure) << failure->description.toStdString();
        if (result && result->isFinal)
            final = result->formattedString;
        else if (result)
            lastPartial = result->formattedString;
    });
    auto* pocketSphinxTask = dynamic_cast<platform::PocketSphinxRecognitionTask*>(task.get());
    ASSERT_TRUE(pocketSphinxTask);

    appendAll(*request, speech);
    appendAll(*request, pause);
    ASSERT_TRUE(queue.runUntil([&] { return pocketSphinxTask->pausesHeard() >= 1; }, kDecodeLimit))
        << "the pause did not end the utterance";
    EXPECT_EQ(pocketSphinxTask->pausesHeard(), 1);
    ASSERT_TRUE(queue.runUntil([&] { return !lastPartial.isEmpty(); }, kDecodeLimit));
    const QString firstUtterance = lastPartial;

    appendAll(*request, second);
    appendAll(*request, pause);
    request->endAudio();
    ASSERT_TRUE(queue.runUntil([&] { return final.has_value(); }, kDecodeLimit));
    EXPECT_EQ(pocketSphinxTask->pausesHeard(), 2);
    EXPECT_TRUE(final->startsWith(firstUtterance)) << final->toStdString() << " | " << firstUtterance.toStdString();
    EXPECT_GT(final->size(), firstUtterance.size()) << "the second utterance is missing";
    EXPECT_TRUE(final->contains("coffee") || final->contains("like")) << final->toStdString();
}

// A fresh decoder normalises its first utterance by the model's cepstral mean, not one measured
// from the microphone, and used to hear other words in it ("i would like ah got the breezes").
// The first dictation after launch must hear what the later ones hear: for a phrase that
// reaches the point where the mean is measured mid-utterance, and for one that ends first.
struct FirstUtteranceCase {
    const char* name;
    const char* phrase;
    double leadingSilence; // seconds before the voice: the microphone started before the user spoke
    const char* heard;     // by a decoder that has measured the mean: not always the phrase
};

class FirstUtteranceOfAFreshDecoder : public PocketSphinxRecognizerTest,
                                      public ::testing::WithParamInterface<FirstUtteranceCase> {};

TEST_P(FirstUtteranceOfAFreshDecoder, HearsWhatTheNextDictationsHear)
{
    // espeak-ng's default voice: the one whose first utterance went wrong.
    const Speech voice = synthesise(GetParam().phrase, folder.path(), "en-us");
    ASSERT_FALSE(voice.samples.empty());
    const Speech lead = silence(GetParam().leadingSilence, voice.sampleRate);
    platform::PocketSphinxRecognizerFactory fresh{models};
    auto recognizer = fresh.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);

    const QString first = transcribe(*recognizer, lead, voice);
    const QString second = transcribe(*recognizer, lead, voice);
    EXPECT_EQ(first.toStdString(), second.toStdString());
    EXPECT_EQ(second.toStdString(), GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(Phrases, FirstUtteranceOfAFreshDecoder,
                         ::testing::Values(FirstUtteranceCase{"measuredMidUtterance", "i would like some coffee please",
                                                              0.2, "i would like some coffee please"},
                                           FirstUtteranceCase{"endsBeforeTheMeasure", "some coffee please", 0.2,
                                                              "so are the least"},
                                           FirstUtteranceCase{"noLeadingSilence", "i would like some coffee please", 0.0,
                                                              "i would like some coffee please"},
                                           FirstUtteranceCase{"longSilenceBefore", "i would like some coffee please", 1.0,
                                                              "i would like some coffee please"},
                                           FirstUtteranceCase{"longerSilenceBefore", "i would like some coffee please", 2.0,
                                                              "i would like some coffee please"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The mean measured in one launch is kept, and the next launch's first dictation is heard
// against it (without measuring again).
TEST_F(PocketSphinxRecognizerTest, TheNextLaunchStartsFromTheMeanMeasuredInThisOne)
{
    const Speech voice = synthesise("i would like some coffee please", folder.path(), "en-us");
    ASSERT_FALSE(voice.samples.empty());
    const Speech lead = silence(0.2, voice.sampleRate);
    const QString meanFolder = folder.filePath("support");
    QString secondOfFirstLaunch;
    {
        platform::PocketSphinxRecognizerFactory launch{models, meanFolder};
        auto recognizer = launch.recognizerForLocale("en-US");
        ASSERT_TRUE(recognizer);
        transcribe(*recognizer, lead, voice);
        secondOfFirstLaunch = transcribe(*recognizer, lead, voice);
    }
    const platform::PocketSphinxMeanFile file(meanFolder + "/pocketsphinx-mean-en-US");
    const auto kept = file.read();
    ASSERT_TRUE(kept) << "no mean was kept";
    EXPECT_GT((*kept)[0], 41.5f) << "the model's own value was kept, not a measured one";

    platform::PocketSphinxSharedDecoder next(*models.modelFor("en-US"), file.path());
    ASSERT_TRUE(next.load());
    EXPECT_TRUE(next.hasMeasuredMean());
    const auto loan = next.borrow(1s);
    ASSERT_EQ(loan.outcome, platform::PocketSphinxSharedDecoder::Outcome::lent);
    platform::PocketSphinxMeanFile::Mean inDecoder{};
    cmn_live_get(ps_get_feat(loan.decoder)->cmn_struct, inDecoder.data());
    next.giveBack(loan.decoder);
    for (size_t i = 0; i < inDecoder.size(); ++i)
        EXPECT_FLOAT_EQ(inDecoder[i], (*kept)[i]) << "value " << i;

    platform::PocketSphinxRecognizerFactory nextLaunch{models, meanFolder};
    auto recognizer = nextLaunch.recognizerForLocale("en-US");
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(transcribe(*recognizer, lead, voice).toStdString(), secondOfFirstLaunch.toStdString());
}

TEST_F(PocketSphinxRecognizerTest, ADamagedKeptMeanIsMeasuredAgainAndReplaced)
{
    const QString path = folder.filePath("pocketsphinx-mean-en-US");
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("47.09 -2.16 -6.37 nan\n");
    damaged.close();
    platform::PocketSphinxSharedDecoder decoder(*models.modelFor("en-US"), path);
    ASSERT_TRUE(decoder.load());
    EXPECT_FALSE(decoder.hasMeasuredMean());

    const Speech voice = synthesise("i would like some coffee please", folder.path(), "en-us");
    {
        platform::PocketSphinxRecognizerFactory launch{models, folder.path()};
        auto recognizer = launch.recognizerForLocale("en-US");
        ASSERT_TRUE(recognizer);
        EXPECT_EQ(transcribe(*recognizer, silence(0.2, voice.sampleRate), voice).toStdString(),
                  "i would like some coffee please");
    } // the mean is written after the text: its worker has ended here
    EXPECT_TRUE(platform::PocketSphinxMeanFile(path).read()) << "the damaged file was not replaced";
}

// At launch the readiness warm-up makes and loads the recogniser on a background thread while
// the first dictation may already start its engine on the main thread: one decoder, whoever
// comes first.
TEST_F(PocketSphinxRecognizerTest, AWarmUpRacingTheFirstDictationLoadsOneDecoder)
{
    platform::SpeechRecognizerFactory* previous = platform::ServiceSlot<platform::SpeechRecognizerFactory>::tryGet();
    for (const bool warmUpFirst : {true, false}) {
        SCOPED_TRACE(warmUpFirst ? "warm-up first" : "dictation first");
        platform::PocketSphinxRecognizerFactory racing{models};
        platform::installSpeechRecognizerFactory(&racing);
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
        std::atomic<bool> warmed{false};
        const auto warmUp = [&] {
            auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale("en_US"));
            warmed = recognizer && recognizer->warmUp();
        };
        std::thread background;
        if (warmUpFirst)
            background = std::thread(warmUp);
        auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
        engine->start(QLocale("en_US"));
        if (!warmUpFirst)
            background = std::thread(warmUp);
        for (size_t frame = 0; frame < speech.samples.size(); frame += kBufferFrames)
            engine->append(bufferAt(speech, frame));
        engine->microphoneStopped();
        std::optional<QString> text;
        engine->stop([&](const QString& delivered) { text = delivered; });
        EXPECT_TRUE(queue.runUntil([&] { return text.has_value(); }, kDecodeLimit));
        background.join();
        EXPECT_TRUE(warmed);
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->isEmpty());

        auto cached = std::dynamic_pointer_cast<platform::PocketSphinxRecognizer>(
            AppleSpeechTranscriptionEngine::recognizer(QLocale("en_US")));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->decodersLoaded(), 1);
        // Another recogniser of the same model, as two callers racing for the cache make, shares it.
        auto other = std::dynamic_pointer_cast<platform::PocketSphinxRecognizer>(racing.recognizerForLocale("en-US"));
        ASSERT_TRUE(other && other->warmUp());
        EXPECT_EQ(other->decodersLoaded(), 1);

        engine.reset();
        racing.cancelAndJoinAll();
        AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    }
    platform::installSpeechRecognizerFactory(previous);
}

// A segment whose worker still winds down (cancelled in its final pass) holds the one decoder;
// the next segment waits for it, reading its audio meanwhile, and loses none of it.
TEST_F(PocketSphinxRecognizerTest, TheNextSegmentWaitsForTheDecoderAndKeepsItsAudio)
{
    auto recognizer = std::dynamic_pointer_cast<platform::PocketSphinxRecognizer>(factory.recognizerForLocale("en-US"));
    ASSERT_TRUE(recognizer);
    auto request = recognizer->makeRequest(true);
    auto task = recognizer->recognitionTask(request, [](const auto&, const auto&) {});
    for (int i = 0; i < 3; ++i)
        appendAll(*request, speech);
    task->cancel();

    std::optional<QString> final;
    auto nextRequest = recognizer->makeRequest(true);
    auto next = recognizer->recognitionTask(nextRequest, [&](const auto& result, const auto&) {
        if (result && result->isFinal)
            final = result->formattedString;
    });
    appendAll(*nextRequest, speech);
    nextRequest->endAudio();
    ASSERT_TRUE(queue.runUntil([&] { return final.has_value(); }, kDecodeLimit));
    EXPECT_FALSE(final->isEmpty());
    EXPECT_EQ(recognizer->decodersLoaded(), 1);
}

// Passes everything to the real recognisers and notes, on the main thread, when a task says it
// has caught up with its audio and what its final result was.
class WatchingFactory : public platform::SpeechRecognizerFactory {
public:
    explicit WatchingFactory(platform::SpeechRecognizerFactory& real) : real_(real) {}
    std::shared_ptr<platform::SpeechRecognizer> recognizerForLocale(const QString& id) override
    {
        return wrap(real_.recognizerForLocale(id));
    }
    std::shared_ptr<platform::SpeechRecognizer> defaultRecognizer() override { return wrap(real_.defaultRecognizer()); }

    std::vector<QString> events; // "caught up", "final: <text>"
    std::shared_ptr<platform::SpeechRecognizer> lastReal;

private:
    class Task : public platform::SpeechRecognitionTask {
    public:
        Task(std::shared_ptr<platform::SpeechRecognitionTask> real, std::vector<QString>& events)
            : real_(std::move(real)), events_(events)
        {
        }
        void cancel() override { real_->cancel(); }
        void whenCaughtUp(std::function<void()> caughtUp) override
        {
            // The engine may drop this wrapper before the real task catches up: the note goes
            // to the factory's list, which lives as long as the test.
            real_->whenCaughtUp([&events = events_, caughtUp = std::move(caughtUp)] {
                events.push_back("caught up");
                caughtUp();
            });
        }

    private:
        std::shared_ptr<platform::SpeechRecognitionTask> real_;
        std::vector<QString>& events_;
    };
    class Recognizer : public platform::SpeechRecognizer {
    public:
        Recognizer(std::shared_ptr<platform::SpeechRecognizer> real, std::vector<QString>& events)
            : real_(std::move(real)), events_(events)
        {
        }
        QString localeIdentifier() const override { return real_->localeIdentifier(); }
        bool isAvailable() const override { return real_->isAvailable(); }
        bool supportsOnDeviceRecognition() const override { return true; }
        bool warmUp() override { return real_->warmUp(); }
        std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> makeRequest(bool partials) override
        {
            return real_->makeRequest(partials);
        }
        std::shared_ptr<platform::SpeechRecognitionTask>
        recognitionTask(std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> request,
                        platform::SpeechRecognitionResultHandler handler) override
        {
            auto task =
                real_->recognitionTask(request, [&events = events_, handler](const auto& result, const auto& error) {
                    if (result && result->isFinal)
                        events.push_back("final: " + result->formattedString);
                    handler(result, error);
                });
            return std::make_shared<Task>(task, events_);
        }

    private:
        std::shared_ptr<platform::SpeechRecognizer> real_;
        std::vector<QString>& events_;
    };
    std::shared_ptr<platform::SpeechRecognizer> wrap(std::shared_ptr<platform::SpeechRecognizer> real)
    {
        if (!real)
            return nullptr;
        lastReal = real;
        return std::make_shared<Recognizer>(std::move(real), events);
    }
    platform::SpeechRecognizerFactory& real_;
};

// A dictation begun at launch while the warm-up still loads the model: the audio waits in the
// recogniser, and the stop comes while it is still to be decoded, long before the final pass
// can be done. Well past the stop's 0.3 s on the clock, the text is the final pass's, not a
// partial of the backlog, and the recogniser counts as caught up only once that pass is done.
TEST_F(PocketSphinxRecognizerTest, ADictationBegunWhileTheModelLoadsDeliversTheFinalPass)
{
    const Speech coffee = synthesise("i would like some coffee", folder.path());
    ASSERT_FALSE(coffee.samples.empty());
    platform::SpeechRecognizerFactory* previous = platform::ServiceSlot<platform::SpeechRecognizerFactory>::tryGet();
    platform::PocketSphinxRecognizerFactory loading{models};
    WatchingFactory watching{loading};
    platform::installSpeechRecognizerFactory(&watching);
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();

    // The warm-up is made to begin first, so the engine's recogniser shares its loading decoder.
    auto recognizer = AppleSpeechTranscriptionEngine::recognizer(QLocale("en_US"));
    ASSERT_TRUE(recognizer);
    auto real = std::dynamic_pointer_cast<platform::PocketSphinxRecognizer>(watching.lastReal);
    ASSERT_TRUE(real);
    std::atomic<bool> warmed{false};
    std::thread warmUp([&] { warmed = recognizer->warmUp(); });

    auto engine = std::make_shared<AppleSpeechTranscriptionEngine>();
    engine->start(QLocale("en_US"));
    // Faster than real time: all of it is backlog when the stop comes.
    for (size_t frame = 0; frame < coffee.samples.size(); frame += kBufferFrames)
        engine->append(bufferAt(coffee, frame));
    engine->microphoneStopped();
    std::optional<QString> text;
    engine->stop([&](const QString& delivered) { text = delivered; });
    const bool loadedAtTheStop = real->decodersLoaded() > 0;
    queue.advance(1.0); // the stop cue and the time-out, many times over
    EXPECT_FALSE(loadedAtTheStop) << "the model was loaded before the stop; nothing was left to catch up on";
    EXPECT_TRUE(queue.runUntil([&] { return text.has_value(); }, kDecodeLimit));
    warmUp.join();
    EXPECT_TRUE(warmed);
    ASSERT_TRUE(text);
    // The catch-up is announced once the final pass is done, so the stop's short wait for
    // the final text never starts before it.
    ASSERT_GE(watching.events.size(), 1u);
    EXPECT_EQ(watching.events[0], "final: " + *text) << "the delivered text is not the final pass's";
    EXPECT_EQ(size_t(std::count(watching.events.begin(), watching.events.end(), QString("caught up"))),
              watching.events.size() - 1);
    EXPECT_TRUE(text->contains("coffee") || text->contains("like")) << text->toStdString();
    EXPECT_EQ(real->decodersLoaded(), 1);

    engine.reset();
    loading.cancelAndJoinAll();
    AppleSpeechTranscriptionEngine::resetRecognizerCacheForTesting();
    platform::installSpeechRecognizerFactory(previous);
}

TEST(PocketSphinxRecognizerFactory, ALocaleWithoutAnInstalledModelHasNoRecogniser)
{
    QTemporaryDir empty;
    platform::PocketSphinxRecognizerFactory factory{platform::PocketSphinxModels(QStringList{empty.path()})};
    EXPECT_FALSE(factory.recognizerForLocale("en-US"));
    EXPECT_FALSE(factory.recognizerForLocale("de-DE"));
}

} // namespace
